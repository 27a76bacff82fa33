// Announces the hub as one DNS-SD service of type "_quorl._tcp" in the default domain through the Avahi
// daemon, on every interface and protocol, without TXT data. Publishing waits for a daemon that is not
// there yet and publishes again after the daemon restarts; a name taken on the network is replaced by
// Avahi's alternative ("Name #2"). Lives on the thread that made it, driven by its Qt event loop.
#pragma once

#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

struct AvahiClient;
struct AvahiEntryGroup;

namespace quorl::desktop {

class AvahiQtPoll;

class AvahiAdvertiser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString advertisedName READ advertisedName NOTIFY advertisedNameChanged)

  public:
    static constexpr char serviceType[] = "_quorl._tcp";

    explicit AvahiAdvertiser(QObject* parent = nullptr);
    ~AvahiAdvertiser() override;

    // Replaces any current announcement by one for this name and port. A name longer than a DNS label
    // (63 bytes of UTF-8) is cut at a character boundary.
    void publish(const QString& name, quint16 port);
    // Withdraws the announcement.
    void stop();

    // The name the service is announced under (after any renaming); empty while nothing is announced.
    const QString& advertisedName() const { return advertisedName_; }

    // The name as a DNS label: its UTF-8 bytes, cut to at most 63 at a character boundary.
    static QByteArray serviceLabel(const QString& name);

  Q_SIGNALS:
    void advertisedNameChanged(const QString& name);
    // The announcement could not be made (or was lost) for a reason other than a missing daemon.
    void failed(const QString& reason);

  private:
    struct ClientFree {
        void operator()(AvahiClient* client) const;
    };
    struct GroupFree {
        void operator()(AvahiEntryGroup* group) const;
    };

    struct Callbacks;

    void clientStateChanged(AvahiClient* client, int state);
    void groupStateChanged(AvahiEntryGroup* group, int state);

    void connectToDaemon();
    void replaceClientLater();
    void addService(AvahiClient* client);
    bool rename();
    void withdraw();
    void fail(const QString& what, int error);
    bool setAdvertisedName(const QString& name);

    // Declared in this order so that the group goes before its client and the client before the poll.
    std::unique_ptr<AvahiQtPoll> poll_;
    std::unique_ptr<AvahiClient, ClientFree> client_;
    std::unique_ptr<AvahiEntryGroup, GroupFree> group_;

    bool wanted_ = false;
    QByteArray label_;  // the name being announced, renamed after collisions
    quint16 port_ = 0;
    bool committed_ = false;
    bool replacing_ = false;
    bool closing_ = false;
    QString advertisedName_;
};

}  // namespace quorl::desktop
