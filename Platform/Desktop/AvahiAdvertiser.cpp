#include "Platform/Desktop/AvahiAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <QTimer>

#include "Platform/Desktop/AvahiQtPoll.h"

namespace quorl::desktop {

namespace {

constexpr qsizetype kMaxLabelBytes = 63;
// Renaming after a collision tries "Name #2", "Name #3" ...; past this many the network is not sane.
constexpr int kMaxRenames = 100;

QString avahiErrorText(int error) {
    return QString::fromUtf8(avahi_strerror(error));
}

}  // namespace

// Avahi calls back with its own enum types; these forward to the member functions.
struct AvahiAdvertiser::Callbacks {
    static void client(AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<AvahiAdvertiser*>(self)->clientStateChanged(client, state);
    }
    static void group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
        static_cast<AvahiAdvertiser*>(self)->groupStateChanged(group, state);
    }
};

void AvahiAdvertiser::ClientFree::operator()(AvahiClient* client) const {
    avahi_client_free(client);
}

void AvahiAdvertiser::GroupFree::operator()(AvahiEntryGroup* group) const {
    avahi_entry_group_free(group);
}

AvahiAdvertiser::AvahiAdvertiser(QObject* parent) : QObject(parent), poll_(std::make_unique<AvahiQtPoll>()) {}

AvahiAdvertiser::~AvahiAdvertiser() {
    closing_ = true;
    group_.reset();
    client_.reset();  // the daemon withdraws what the client announced
}

QByteArray AvahiAdvertiser::serviceLabel(const QString& name) {
    QByteArray label = name.toUtf8();
    if (label.size() <= kMaxLabelBytes) return label;
    qsizetype end = kMaxLabelBytes;
    // Back up over continuation bytes (10xxxxxx) to the first byte of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) --end;
    label.truncate(end);
    return label;
}

void AvahiAdvertiser::publish(const QString& name, quint16 port) {
    withdraw();
    wanted_ = true;
    label_ = serviceLabel(name);
    port_ = port;
    if (!client_) {
        connectToDaemon();
    } else if (avahi_client_get_state(client_.get()) == AVAHI_CLIENT_S_RUNNING) {
        addService(client_.get());
    }
}

void AvahiAdvertiser::stop() {
    wanted_ = false;
    withdraw();
}

void AvahiAdvertiser::connectToDaemon() {
    int error = 0;
    // Without a daemon the client waits for one instead of failing.
    AvahiClient* client =
        avahi_client_new(poll_->api(), AVAHI_CLIENT_NO_FAIL, Callbacks::client, this, &error);
    if (!client) {
        fail(QStringLiteral("connect to the Avahi daemon"), error);
        return;
    }
    client_.reset(client);
    // States reported while avahi_client_new ran were ignored: client_ was not set yet.
    clientStateChanged(client, avahi_client_get_state(client));
}

void AvahiAdvertiser::clientStateChanged(AvahiClient* client, int state) {
    if (closing_ || client != client_.get()) return;
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            if (wanted_ && !committed_) addService(client);
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The daemon is (re)establishing the host name; announce again once it is running.
            withdraw();
            break;
        case AVAHI_CLIENT_CONNECTING:
            withdraw();
            break;
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(client);
            withdraw();
            // The daemon went away (stopped or restarting): a new client waits for it to come back.
            // Anything else is reported and ends the announcement until the next publish().
            if (error != AVAHI_ERR_DISCONNECTED) {
                wanted_ = false;
                fail(QStringLiteral("talk to the Avahi daemon"), error);
            }
            replaceClientLater();
            break;
        }
        default:
            break;
    }
}

void AvahiAdvertiser::groupStateChanged(AvahiEntryGroup* group, int state) {
    if (closing_ || group != group_.get()) return;
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            setAdvertisedName(QString::fromUtf8(label_));
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another host announces this name; Avahi has withdrawn ours. Try the next alternative.
            committed_ = false;
            setAdvertisedName({});
            avahi_entry_group_reset(group);
            if (rename()) {
                addService(avahi_entry_group_get_client(group));
            } else {
                fail(QStringLiteral("find another name"), AVAHI_ERR_COLLISION);
            }
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            committed_ = false;
            setAdvertisedName({});
            fail(QStringLiteral("announce the service"),
                 avahi_client_errno(avahi_entry_group_get_client(group)));
            break;
        default:
            break;
    }
}

// A client must not be freed inside its own callback; the event loop does it next, and connects a new
// one if an announcement is still wanted.
void AvahiAdvertiser::replaceClientLater() {
    if (replacing_) return;
    replacing_ = true;
    QTimer::singleShot(0, this, [this] {
        replacing_ = false;
        group_.reset();
        client_.reset();
        if (wanted_) connectToDaemon();
    });
}

void AvahiAdvertiser::addService(AvahiClient* client) {
    if (!group_) {
        AvahiEntryGroup* group = avahi_entry_group_new(client, Callbacks::group, this);
        if (!group) {
            fail(QStringLiteral("create an entry group"), avahi_client_errno(client));
            return;
        }
        group_.reset(group);
    }
    for (int attempt = 0; attempt < kMaxRenames; ++attempt) {
        // A name that this daemon already announces for another client is refused at once.
        int error = avahi_entry_group_add_service(group_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                  static_cast<AvahiPublishFlags>(0), label_.constData(),
                                                  serviceType, nullptr, nullptr, port_, nullptr);
        if (error == AVAHI_ERR_COLLISION) {
            if (!rename()) break;
            continue;
        }
        if (error == AVAHI_OK) error = avahi_entry_group_commit(group_.get());
        if (error != AVAHI_OK) {
            avahi_entry_group_reset(group_.get());
            fail(QStringLiteral("announce \"%1\"").arg(QString::fromUtf8(label_)), error);
            return;
        }
        committed_ = true;
        return;
    }
    fail(QStringLiteral("find a free name"), AVAHI_ERR_COLLISION);
}

bool AvahiAdvertiser::rename() {
    std::unique_ptr<char, decltype(&avahi_free)> alternative(
        avahi_alternative_service_name(label_.constData()), &avahi_free);
    if (!alternative) return false;
    label_ = alternative.get();
    return true;
}

void AvahiAdvertiser::withdraw() {
    if (group_) avahi_entry_group_reset(group_.get());
    committed_ = false;
    setAdvertisedName({});
}

void AvahiAdvertiser::fail(const QString& what, int error) {
    Q_EMIT failed(QStringLiteral("cannot %1: %2").arg(what, avahiErrorText(error)));
}

bool AvahiAdvertiser::setAdvertisedName(const QString& name) {
    if (closing_ || name == advertisedName_) return false;
    advertisedName_ = name;
    Q_EMIT advertisedNameChanged(name);
    return true;
}

}  // namespace quorl::desktop
