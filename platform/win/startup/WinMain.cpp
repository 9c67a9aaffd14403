/*
 * Windows entry point: registers the JUCE application factory, then runs JUCE's main and returns
 * its result.
 */
#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

juce::JUCEApplicationBase* juce_CreateApplication();

int WINAPI WinMain (HINSTANCE, HINSTANCE, LPSTR, int)
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main();
}
