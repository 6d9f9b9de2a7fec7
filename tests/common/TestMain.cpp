#include <gtest/gtest.h>

#include <ctime>

#include <QApplication>

// Sanitizer settings of every test program. They live here rather than in
// environment variables so that a test started by hand behaves as under ctest.
extern "C" {

const char *__asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0";
}

const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

const char *__tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}

// Qt is not built with ThreadSanitizer, so three of its hand-overs are
// invisible to it: a queued call's arguments (copied into the event by the
// sending thread, read by the receiving one after Qt's own locked event
// queue), QThread's end (the finishing thread wakes the waiter through Qt's
// wait condition), and the reference counts of implicitly shared data
// (QByteArray, QString), whose last release frees inside Qt. The C library's
// time zone state is guarded by its own lock, which ThreadSanitizer does not
// see either (a simulator thread taking the local time while the test
// formats a date). A queued signal posts its event into the receiving
// thread's event list while that thread may be posting its own (a widget
// being made asks for its polish): Qt moves the list's entries under its
// lock, in code that is not instrumented, so the report names no function
// and is matched by the library that made the copy. Only those are
// suppressed; races in our own code still stop the test.
const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "race:QMetaCallEvent\n"
           "race:QtPrivate::QSlotObject\n"
           "race:QtPrivate::FunctorCall\n"
           "race:QCoreApplication::postEvent\n"
           "race:QCoreApplicationPrivate::sendPostedEvents\n"
           "race:QMetaType::create\n"
           "race:QMetaType::destroy\n"
           "race:QWaitCondition\n"
           "race:qobjectdefs_impl.h\n"
           "race:QArrayData\n"
           "race:qarraydata.h\n"
           "race:qarraydatapointer.h\n"
           "race:tzset_internal\n";
}

} // extern "C"

// Every test program gets one QApplication so that timers, queued calls and
// (offscreen) widgets work the same as in the program.
int main(int argc, char **argv)
{
    // Without TZ the C library frees and copies its time zone name again at
    // every tzset(), which Qt calls for each local time: a simulator thread
    // and the test then touch that string under a lock ThreadSanitizer cannot
    // see. Naming the system's own zone keeps the string, and the times.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
