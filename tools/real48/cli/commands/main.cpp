// real48: inspect, convert and write the six-byte reals, and read them out of
// data files. Built on the run time's own arithmetic and writer, so that it
// can never disagree with them. Here the outcome of the command becomes the
// exit status; the commands are in commands.cpp.
#include <new>

#include "cli/commands/commands.h"
#include "cli/system/io.h"
#include "cli/system/stop_signals.h"
#include "failures/failure.h"

using namespace real48tool;

int main(int argc, char** argv) {
    Output out(1);
    int status = success;
    try {
        status = run(argc, argv, out);
    } catch (const WriteError& failure) {
        if (StopOnSignal::stopped()) StopOnSignal::end();
        complain("real48", failure.what());
        return valueFailure;
    } catch (const Failure& failure) {
        // A read that a stop signal broke off is the signal's end, not a failure.
        if (StopOnSignal::stopped()) StopOnSignal::end();
        report(failure);
        status = failure.status();
    } catch (const std::bad_alloc&) {
        complain(errorPrefix(), "out of memory");
        status = valueFailure;
    } catch (const std::exception& failure) {
        complain(errorPrefix(), failure.what());
        status = valueFailure;
    } catch (...) {
        complain(errorPrefix(), "unexpected failure");
        status = valueFailure;
    }
    try {
        out.close();
    } catch (const WriteError& failure) {
        complain("real48", failure.what());
        return valueFailure;
    }
    return status;
}
