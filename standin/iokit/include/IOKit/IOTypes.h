/*
 * Every IOKit object, iterator and service is a plain mach_port_t number.
 */
#pragma once

#include <IOKit/IOReturn.h>
#include <MacTypes.h>

typedef mach_port_t io_object_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_service_t;
typedef char io_name_t[128];
