// Linked into every program of a -DKAVRA_TSAN=ON build, so that a test run directly, through
// CTest or from a script knows JUCE's own races; TSAN_OPTIONS still overrides it.

extern "C" const char* __tsan_default_options()
{
    return "suppressions=" KAVRA_TSAN_SUPPRESSIONS;
}
