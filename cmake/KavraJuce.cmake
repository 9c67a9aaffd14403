# The JUCE modules are compiled once, into one static library that every
# target of the project links, instead of once per executable.
add_library(kavra_juce STATIC)
target_link_libraries(kavra_juce
  PRIVATE
    juce::juce_core
    juce::juce_data_structures
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
  PUBLIC
    juce::juce_recommended_config_flags)
target_compile_definitions(kavra_juce
  PUBLIC
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  INTERFACE
    $<TARGET_PROPERTY:kavra_juce,COMPILE_DEFINITIONS>)
target_include_directories(kavra_juce
  INTERFACE
    $<TARGET_PROPERTY:kavra_juce,INCLUDE_DIRECTORIES>)
set_target_properties(kavra_juce PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  VISIBILITY_INLINES_HIDDEN OFF)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(kavra_juce PUBLIC PNG::PNG JPEG::JPEG)
