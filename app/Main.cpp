#include <juce_gui_basics/juce_gui_basics.h>

juce::JUCEApplicationBase* juce_CreateApplication();

// The framework's standard entry; the application factory is in KAVRAUpdaterApplication.cpp.
JUCE_MAIN_FUNCTION_DEFINITION
