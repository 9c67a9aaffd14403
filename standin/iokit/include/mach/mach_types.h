/*
 * Basic Mach port, result and boolean types; 0 is both success and the null port.
 */
#pragma once

typedef unsigned int mach_port_t;
typedef int kern_return_t;
typedef int boolean_t;

#define KERN_SUCCESS 0
#define MACH_PORT_NULL 0
