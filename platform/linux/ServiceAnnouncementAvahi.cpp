// The announcement through libavahi-client, loaded with dlopen; its callbacks run on Avahi's own
// poll thread.
#include "platform/ServiceAnnouncement.h"
#include "platform/linux/LibraryEntry.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <cstring>
#include <dlfcn.h>

namespace platform {

namespace {

const char* const SERVICE_TYPE = "_http._tcp";

// The entries of the two libraries, each with its own declared type.
struct Avahi {
    decltype(&avahi_threaded_poll_new) threadedPollNew = nullptr;
    decltype(&avahi_threaded_poll_get) threadedPollGet = nullptr;
    decltype(&avahi_threaded_poll_start) threadedPollStart = nullptr;
    decltype(&avahi_threaded_poll_free) threadedPollFree = nullptr;
    decltype(&avahi_strerror) strerror = nullptr;
    decltype(&avahi_alternative_service_name) alternativeServiceName = nullptr;
    decltype(&avahi_free) free = nullptr;
    decltype(&avahi_client_new) clientNew = nullptr;
    decltype(&avahi_client_errno) clientErrno = nullptr;
    decltype(&avahi_entry_group_new) entryGroupNew = nullptr;
    decltype(&avahi_entry_group_add_service) entryGroupAddService = nullptr;
    decltype(&avahi_entry_group_commit) entryGroupCommit = nullptr;
    decltype(&avahi_entry_group_reset) entryGroupReset = nullptr;
    decltype(&avahi_entry_group_is_empty) entryGroupIsEmpty = nullptr;
    void* commonLibrary = nullptr;
    void* clientLibrary = nullptr;
};

// Unloads the libraries of an announcement that did not start: with the D-Bus and systemd
// libraries they bring, they would hold about a megabyte of the server's memory for nothing.
void unloadAvahi(Avahi& avahi) {
    if (avahi.clientLibrary != nullptr)
        dlclose(avahi.clientLibrary);
    if (avahi.commonLibrary != nullptr)
        dlclose(avahi.commonLibrary);
    avahi = Avahi{};
}

bool loadAvahi(Avahi& avahi) {
    void* common = avahi.commonLibrary = dlopen("libavahi-common.so.3", RTLD_NOW | RTLD_LOCAL);
    void* client = avahi.clientLibrary = dlopen("libavahi-client.so.3", RTLD_NOW | RTLD_LOCAL);
    if (common == nullptr || client == nullptr)
        return false;
    return findEntry(common, "avahi_threaded_poll_new", avahi.threadedPollNew) &&
           findEntry(common, "avahi_threaded_poll_get", avahi.threadedPollGet) &&
           findEntry(common, "avahi_threaded_poll_start", avahi.threadedPollStart) &&
           findEntry(common, "avahi_threaded_poll_free", avahi.threadedPollFree) &&
           findEntry(common, "avahi_strerror", avahi.strerror) &&
           findEntry(common, "avahi_alternative_service_name", avahi.alternativeServiceName) &&
           findEntry(common, "avahi_free", avahi.free) &&
           findEntry(client, "avahi_client_new", avahi.clientNew) &&
           findEntry(client, "avahi_client_errno", avahi.clientErrno) &&
           findEntry(client, "avahi_entry_group_new", avahi.entryGroupNew) &&
           findEntry(client, "avahi_entry_group_add_service", avahi.entryGroupAddService) &&
           findEntry(client, "avahi_entry_group_commit", avahi.entryGroupCommit) &&
           findEntry(client, "avahi_entry_group_reset", avahi.entryGroupReset) &&
           findEntry(client, "avahi_entry_group_is_empty", avahi.entryGroupIsEmpty);
}

// The one announcement of the process. Written before the poll thread starts and afterwards only
// by its callbacks, on that thread.
struct Announcement {
    Avahi avahi;
    std::string name;
    uint16_t port = 0;
    AvahiEntryGroup* group = nullptr;
};
Announcement announcement;

void publish(AvahiClient* client);

// Another name for the next try, when the network has this one: "Kelvane on HOST #2".
void takeAlternativeName() {
    char* alternative = announcement.avahi.alternativeServiceName(announcement.name.c_str());
    if (alternative == nullptr)
        return;
    announcement.name = alternative;
    announcement.avahi.free(alternative);
}

void onGroupChange(AvahiEntryGroup* group, AvahiEntryGroupState state, void*) {
    if (state != AVAHI_ENTRY_GROUP_COLLISION)
        return;
    takeAlternativeName();
    announcement.avahi.entryGroupReset(group);
    publish(nullptr);
}

void publish(AvahiClient* client) {
    const Avahi& avahi = announcement.avahi;
    if (announcement.group == nullptr && client != nullptr)
        announcement.group = avahi.entryGroupNew(client, onGroupChange, nullptr);
    if (announcement.group == nullptr || !avahi.entryGroupIsEmpty(announcement.group))
        return;
    // A name taken on this host already is renamed at once; a few tries are enough.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int result = avahi.entryGroupAddService(announcement.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                static_cast<AvahiPublishFlags>(0), announcement.name.c_str(),
                                                SERVICE_TYPE, nullptr, nullptr, announcement.port, "path=/",
                                                static_cast<char*>(nullptr));
        if (result != AVAHI_ERR_COLLISION)
            break;
        takeAlternativeName();
    }
    avahi.entryGroupCommit(announcement.group);
}

void onClientChange(AvahiClient* client, AvahiClientState state, void*) {
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        publish(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host's own name changes: the service is announced again once the daemon runs.
        if (announcement.group != nullptr)
            announcement.avahi.entryGroupReset(announcement.group);
        break;
    case AVAHI_CLIENT_FAILURE:
    case AVAHI_CLIENT_CONNECTING:
        break;
    }
}

} // namespace

std::string announceHttpService(const std::string& name, uint16_t port) {
    Avahi& avahi = announcement.avahi;
    if (!loadAvahi(avahi)) {
        unloadAvahi(avahi);
        return "the Avahi client library (libavahi-client.so.3) is not installed";
    }
    announcement.name = name;
    announcement.port = port;
    AvahiThreadedPoll* poll = avahi.threadedPollNew();
    if (poll == nullptr) {
        unloadAvahi(avahi);
        return "Avahi could not start its thread";
    }
    int error = 0;
    AvahiClient* client = avahi.clientNew(avahi.threadedPollGet(poll), static_cast<AvahiClientFlags>(0),
                                          onClientChange, nullptr, &error);
    if (client == nullptr) {
        std::string problem = error == AVAHI_ERR_NO_DAEMON
                                  ? std::string("the Avahi daemon is not running")
                                  : std::string("Avahi refused (") + avahi.strerror(error) + ")";
        avahi.threadedPollFree(poll);
        unloadAvahi(avahi);
        return problem;
    }
    // The client, the group and the poll thread live as long as the process: the announcement ends
    // when the process does and the daemon sees its connection close.
    if (avahi.threadedPollStart(poll) < 0)
        return "Avahi could not start its thread";
    return {};
}

} // namespace platform
