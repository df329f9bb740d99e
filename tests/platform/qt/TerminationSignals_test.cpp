// Signals from outside reach the event loop as calls on the main thread; the handlers found before
// are chained by nothing of ours and are put back at the end.
#include "common/GuiTestMain.h"

#include <QCoreApplication>

#include <csignal>
#include <vector>

#include "platform/qt/TerminationSignals.h"

namespace {

volatile sig_atomic_t earlierHandlerCalls = 0;
extern "C" void EarlierHandler(int) { earlierHandlerCalls = earlierHandlerCalls + 1; }

}  // namespace

TEST(TerminationSignals, EachSignalIsOneCallOnTheMainThreadAndTheEarlierHandlersComeBack)
{
    struct sigaction earlier = {};
    earlier.sa_handler = EarlierHandler;
    sigemptyset(&earlier.sa_mask);
    for (int s : TerminationSignals::kSignals) ::sigaction(s, &earlier, nullptr);
    {
        std::vector<int> received;
        TerminationSignals termination([&](int signal) { received.push_back(signal); });
        for (int s : TerminationSignals::kSignals) ::raise(s);
        ::raise(SIGTERM);  // a second request while closing is one more call, not a crash
        EXPECT_TRUE(received.empty()) << "nothing runs inside the handler";
        QCoreApplication::processEvents();
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
        EXPECT_EQ(earlierHandlerCalls, 0);
        EXPECT_THROW(TerminationSignals([](int) {}), std::logic_error) << "one instance at a time";
    }
    ::raise(SIGHUP);
    EXPECT_EQ(earlierHandlerCalls, 1) << "the earlier handler is back";
    for (int s : TerminationSignals::kSignals) ::signal(s, SIG_DFL);
}
