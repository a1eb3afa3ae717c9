// Built into the ThreadSanitizer test programs, so that they behave the same however ctest
// passes the environment.

// Stop at the first report: a race is a failure.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}

// Qt and libusb are not built with the sanitizer, so their own locking (around posted events,
// around libusb's transfer lists and event thread) is invisible to it; what it then reports
// inside them is not ours. Our hand-offs to the user-interface thread are ordered by standard
// mutexes the sanitizer sees.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libusb-1.0.so\n"
           "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libusb-1.0.so.0\n";
}
