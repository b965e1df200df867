// Chromium is started through Qt, which forks the test by vfork and execs
// the browser at once, while Qt's own thread pools start and end threads
// in the test. The race checker's rule for a forked process that starts
// threads (it dies) is meant for a child that goes on running this program;
// this one never does. Read by the race checker only.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
