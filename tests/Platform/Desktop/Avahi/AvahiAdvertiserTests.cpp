// AvahiAdvertiser against a real avahi-daemon in the test's own network namespace (see avahi-netns),
// checked with avahi-browse and challenged with avahi-publish.
#include "Platform/Desktop/AvahiAdvertiser.h"

#include <cctype>
#include <functional>
#include <iostream>
#include <optional>

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/Waiting.h"

using quorl::desktop::AvahiAdvertiser;
using namespace quorl::desktop::testing;

namespace {

// The name contains spaces, which avahi-browse writes escaped; unescapeName restores them before
// comparing.
const QString kName = QStringLiteral("Quorl Test Hub");

// One line of `avahi-browse -p -r`: "+" found, "=" resolved, "-" removed.
struct Sighting {
    // Fields 0 and 2 of the line: the event character and the protocol, "IPv4" or "IPv6".
    QChar event;
    QString protocol;
    QString name;
    // The fields from host to txt are filled only for "=" lines with at least ten fields, and
    // otherwise stay empty.
    QString host;
    QString address;
    QString port;
    // The fields from index 9 on are joined back with ';', so a TXT field that holds semicolons
    // comes back whole.
    QString txt;
};

// avahi-browse escapes names in its parsable output: "\DDD" for a byte in decimal, "\X" for X.
QString unescapeName(const QString& escaped) {
    // The escapes are decoded into bytes first, so a multi-byte UTF-8 character written as several
    // \DDD escapes is reassembled by fromUtf8 at the end.
    QByteArray bytes;
    const QByteArray in = escaped.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Example: "Quorl\032Test" becomes "Quorl Test", because "032" parses as 32, the space
        // byte, and i skips the three digits. The bound requires the third digit's index to exist,
        // so a backslash near the end falls to the single-character branch.
        if (in[i] == '\\' && i + 3 < in.size() && std::isdigit(static_cast<unsigned char>(in[i + 1]))) {
            bytes.append(static_cast<char>(in.mid(i + 1, 3).toInt()));
            i += 3;
        } else if (in[i] == '\\' && i + 1 < in.size()) {
            bytes.append(in[++i]);
        } else {
            bytes.append(in[i]);
        }
    }
    return QString::fromUtf8(bytes);
}

// The test host has an address of each family on qa0 (10.77.0.1 and a link-local IPv6 one); a resolver
// may answer with either, whichever protocol the service was found on.
bool isOurAddress(const QString& address) {
    // The whole link-local IPv6 range is accepted, since only the IPv4 address is fixed by the
    // test host.
    return address == QStringLiteral("10.77.0.1") || address.startsWith(QStringLiteral("fe80:"));
}

std::optional<Sighting> parseSighting(const QString& line) {
    const QStringList fields = line.split(u';');
    // A line is rejected when it has fewer than six fields or its first field is not one
    // character. This filters out anything that is not an event line.
    if (fields.size() < 6 || fields[0].size() != 1) return std::nullopt;
    Sighting sighting{fields[0][0], fields[2], unescapeName(fields[3]), {}, {}, {}, {}};
    if (sighting.event == u'=' && fields.size() >= 10) {
        sighting.host = fields[6];
        sighting.address = fields[7];
        sighting.port = fields[8];
        sighting.txt = fields.mid(9).join(u';');
    }
    return sighting;
}

// A helper program whose standard output is read line by line with the event loop running.
class LineProcess {
  public:
    // With SeparateChannels stderr is discarded, so only the browser's parsable stdout is read.
    // MergedChannels folds stderr into the lines, which is where the daemon's log and
    // avahi-publish's "Established under name" come from. An ASSERT here returns only from start,
    // not from the calling test.
    void start(const QString& program, const QStringList& arguments, QProcess::ProcessChannelMode mode) {
        process_.setProcessChannelMode(mode);
        if (mode == QProcess::SeparateChannels) process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(program, arguments);
        ASSERT_TRUE(process_.waitForStarted(kGuardMs)) << program.toStdString();
    }
    // A process still running is terminated, and the wait for its end is bounded by kGuardMs.
    ~LineProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        process_.waitForFinished(kGuardMs);
    }

    // Lines seen so far; a position in this list marks "from now on".
    qsizetype mark() {
        readAvailable();
        return lines_.size();
    }
    // The first line from position `from` on that is wanted, waiting for more output as needed.
    std::optional<QString> waitFor(qsizetype from, const std::function<bool(const QString&)>& wanted) {
        // Each pass reads every complete line and tests those from `from` onward. `from` then
        // moves past them, so a rejected line is not tested twice. No output within kGuardMs gives
        // nullopt.
        QSignalSpy readable(&process_, &QProcess::readyReadStandardOutput);
        for (;;) {
            readAvailable();
            for (qsizetype i = from; i < lines_.size(); ++i) {
                if (wanted(lines_[i])) return lines_[i];
            }
            from = lines_.size();
            if (!readable.wait(kGuardMs)) return std::nullopt;
        }
    }
    QString output() {
        readAvailable();
        return lines_.join(u'\n');
    }

  private:
    // Only complete lines are taken, so a partial line stays buffered until its newline arrives.
    // trimmed drops the newline.
    void readAvailable() {
        while (process_.canReadLine()) lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
    }

    QProcess process_;
    QStringList lines_;
};

class AvahiAdvertiserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variable holds the daemon config path set up by the avahi-netns wrapper. Without it,
        // each test stops here.
        ASSERT_TRUE(qEnvironmentVariableIsSet("QUORL_AVAHI_DAEMON_CONFIG")) << "run through avahi-netns";
    }

    void TearDown() override {
        stopDaemon();
        // The daemon's log is printed only when the test failed.
        if (HasFailure()) std::cerr << "avahi-daemon said:\n" << daemonLog_.toStdString() << '\n';
    }

    void startDaemon() {
        daemon_ = std::make_unique<LineProcess>();
        // The flags keep the daemon running as started, without giving up root, a chroot or
        // resource limits. -f reads the config file from the wrapper.
        daemon_->start(
            QStringLiteral("avahi-daemon"),
            {QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
             QStringLiteral("-f"), qEnvironmentVariable("QUORL_AVAHI_DAEMON_CONFIG")},
            QProcess::MergedChannels);
    }

    void stopDaemon() {
        if (!daemon_) return;
        // The log is collected before reset, because destroying the LineProcess loses its lines.
        // It accumulates across restarts within one test.
        daemonLog_ += daemon_->output() + u'\n';
        daemon_.reset();  // terminates it and waits for its end
    }

    void startBrowser() {
        // -f: keep browsing while the daemon is away and carry on when it is back.
        browser_.start(
            QStringLiteral("avahi-browse"),
            {QStringLiteral("-f"), QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("_quorl._tcp")},
            QProcess::SeparateChannels);
    }

    // The protocol defaults to IPv4. A miss is reported with EXPECT and the browser's whole
    // transcript, and the optional is returned so callers can ASSERT on it and stop.
    std::optional<Sighting> waitForSighting(qsizetype from, QChar event, const QString& name,
                                            const QString& protocol = QStringLiteral("IPv4")) {
        std::optional<Sighting> found;
        browser_.waitFor(from, [&](const QString& line) {
            auto sighting = parseSighting(line);
            if (!sighting || sighting->event != event || sighting->name != name ||
                sighting->protocol != protocol) {
                return false;
            }
            found = sighting;
            return true;
        });
        EXPECT_TRUE(found) << event.toLatin1() << ' ' << name.toStdString() << ' ' << protocol.toStdString()
                           << " never seen; the browser saw:\n"
                           << browser_.output().toStdString();
        return found;
    }

    bool waitForName(const QString& name) {
        // This waits on advertisedNameChanged until the advertiser's name equals `name`. A failure
        // shows the name actually advertised.
        const bool seen = waitUntil(&advertiser_, &AvahiAdvertiser::advertisedNameChanged,
                                    [&] { return advertiser_.advertisedName() == name; });
        EXPECT_TRUE(seen) << "advertised as \"" << advertiser_.advertisedName().toStdString() << "\", not \""
                          << name.toStdString() << '"';
        return seen;
    }

    std::unique_ptr<LineProcess> daemon_;
    QString daemonLog_;
    LineProcess browser_;
    AvahiAdvertiser advertiser_;
    // Declared after advertiser_, which it watches, so it records every failed signal the
    // advertiser emits during the test.
    QSignalSpy failed_{&advertiser_, &AvahiAdvertiser::failed};
};

}  // namespace

TEST_F(AvahiAdvertiserTest, announcesTheNameAndPortOnIPv4AndIPv6WithoutTxtData) {
    startDaemon();
    startBrowser();
    advertiser_.publish(kName, 48443);
    ASSERT_TRUE(waitForName(kName));

    // Starting from 0 searches the browser's whole transcript.
    const auto v4 = waitForSighting(0, u'=', kName, QStringLiteral("IPv4"));
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->host, QStringLiteral("quorl-test.local"));
    EXPECT_TRUE(isOurAddress(v4->address)) << v4->address.toStdString();
    EXPECT_EQ(v4->port, QStringLiteral("48443"));
    // The announcement must carry no TXT data.
    EXPECT_EQ(v4->txt, QString());
    const auto v6 = waitForSighting(0, u'=', kName, QStringLiteral("IPv6"));
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, QStringLiteral("quorl-test.local"));
    EXPECT_TRUE(isOurAddress(v6->address)) << v6->address.toStdString();
    EXPECT_EQ(v6->port, QStringLiteral("48443"));
    EXPECT_EQ(failed_.count(), 0);
}

TEST_F(AvahiAdvertiserTest, aNameThisDaemonAnnouncesForAnotherProgramGetsAvahisAlternative) {
    startDaemon();
    startBrowser();
    LineProcess other;
    // avahi-publish registers kName on port 1234 through the same daemon. Waiting for "Established
    // under name" makes the name taken before ours is published.
    other.start(QStringLiteral("avahi-publish"),
                {QStringLiteral("-f"), QStringLiteral("-s"), kName, QStringLiteral("_quorl._tcp"),
                 QStringLiteral("1234")},
                QProcess::MergedChannels);
    ASSERT_TRUE(
        other.waitFor(0, [](const QString& line) { return line.startsWith(u"Established under name"); }));

    advertiser_.publish(kName, 48443);
    const QString renamed = kName + QStringLiteral(" #2");
    // The conflicting name is expected to come back renamed as kName followed by " #2".
    ASSERT_TRUE(waitForName(renamed));
    const auto ours = waitForSighting(0, u'=', renamed);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->port, QStringLiteral("48443"));
    // The other program's service keeps the original name and its own port.
    const auto theirs = waitForSighting(0, u'=', kName);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->port, QStringLiteral("1234"));
}

TEST_F(AvahiAdvertiserTest, aNameAnotherHostAnnouncesGetsAvahisAlternative) {
    startDaemon();
    startBrowser();
    // The other host is on the far end of the link, with a daemon of its own: the conflict is found by
    // probing on the network, after our announcement was accepted.
    LineProcess otherHost;
    // QUORL_AVAHI_NETNS_SCRIPT is a compile-time macro naming the script. --peer-publish announces
    // kName on port 1234 from the far end of the link.
    otherHost.start(QStringLiteral(QUORL_AVAHI_NETNS_SCRIPT),
                    {QStringLiteral("--peer-publish"), kName, QStringLiteral("1234")},
                    QProcess::MergedChannels);
    ASSERT_TRUE(
        otherHost.waitFor(0, [](const QString& line) { return line.startsWith(u"Established under name"); }));
    // The test waits until the peer's service resolves locally, so it is known before ours is
    // published.
    ASSERT_TRUE(waitForSighting(0, u'=', kName));

    advertiser_.publish(kName, 48443);
    const QString renamed = kName + QStringLiteral(" #2");
    ASSERT_TRUE(waitForName(renamed));
    const auto ours = waitForSighting(0, u'=', renamed);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->host, QStringLiteral("quorl-test.local"));
    EXPECT_EQ(ours->port, QStringLiteral("48443"));
    const auto theirs = waitForSighting(0, u'=', kName);
    ASSERT_TRUE(theirs);
    // The host names tell the two services apart.
    EXPECT_EQ(theirs->host, QStringLiteral("quorl-peer.local"));
    EXPECT_EQ(theirs->port, QStringLiteral("1234"));
    EXPECT_EQ(failed_.count(), 0);
}

TEST_F(AvahiAdvertiserTest, waitsForADaemonThatIsNotThereYet) {
    // Publishing with no daemon running does not fail. The advertised name just stays empty until
    // a daemon appears.
    advertiser_.publish(kName, 48443);
    EXPECT_TRUE(advertiser_.advertisedName().isEmpty());

    startDaemon();
    ASSERT_TRUE(waitForName(kName));
    startBrowser();
    EXPECT_TRUE(waitForSighting(0, u'=', kName));
    EXPECT_EQ(failed_.count(), 0);
}

TEST_F(AvahiAdvertiserTest, announcesAgainAfterTheDaemonRestarts) {
    startDaemon();
    startBrowser();
    advertiser_.publish(kName, 48443);
    ASSERT_TRUE(waitForName(kName));
    ASSERT_TRUE(waitForSighting(0, u'=', kName));

    stopDaemon();
    // Stopping the daemon clears the advertised name.
    ASSERT_TRUE(waitForName(QString()));
    // Marking after the stop means the sighting must come from the restarted daemon, not from the
    // first announcement.
    const qsizetype afterStop = browser_.mark();
    startDaemon();
    ASSERT_TRUE(waitForName(kName));
    EXPECT_TRUE(waitForSighting(afterStop, u'=', kName));
    EXPECT_EQ(failed_.count(), 0);
}

TEST_F(AvahiAdvertiserTest, publishingAgainReplacesAndStopWithdraws) {
    startDaemon();
    startBrowser();
    const QString first = QStringLiteral("Quorl First");
    const QString second = QStringLiteral("Quorl Second");
    advertiser_.publish(first, 48443);
    ASSERT_TRUE(waitForName(first));
    ASSERT_TRUE(waitForSighting(0, u'=', first));

    // The mark taken before the second publish covers both the removal of the first name and the
    // arrival of the second, in either order.
    const qsizetype beforeSecond = browser_.mark();
    advertiser_.publish(second, 48444);
    EXPECT_TRUE(advertiser_.advertisedName().isEmpty());  // until the new one is established
    ASSERT_TRUE(waitForName(second));
    EXPECT_TRUE(waitForSighting(beforeSecond, u'-', first));
    const auto replaced = waitForSighting(beforeSecond, u'=', second);
    ASSERT_TRUE(replaced);
    // The replacement carries the new port as well as the new name.
    EXPECT_EQ(replaced->port, QStringLiteral("48444"));

    const qsizetype beforeStop = browser_.mark();
    advertiser_.stop();
    EXPECT_TRUE(advertiser_.advertisedName().isEmpty());
    // stop clears the name at once, and the withdrawal then shows in the browser as a "-" line.
    EXPECT_TRUE(waitForSighting(beforeStop, u'-', second));
    advertiser_.stop();  // stopping again is harmless
}

TEST_F(AvahiAdvertiserTest, aNameAvahiRefusesIsReported) {
    startDaemon();
    // An empty name is one that avahi refuses.
    advertiser_.publish(QString(), 48443);
    // The failure may already have been emitted during publish, so the existing count is checked
    // before waiting for a new signal.
    ASSERT_TRUE(failed_.count() > 0 || failed_.wait(kGuardMs));
    // The first argument of the first failed signal is the error text.
    EXPECT_TRUE(failed_.first().first().toString().contains(QStringLiteral("Invalid service name")))
        << failed_.first().first().toString().toStdString();
    EXPECT_TRUE(advertiser_.advertisedName().isEmpty());
}
