// Qt here is not built for the race checker: its event queue and thread
// teardown synchronise through futexes the checker cannot see, so the memory
// Qt allocates on one thread and frees on another looks racy. Ignore only what
// Qt's own libraries do; every access made by our code is still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
