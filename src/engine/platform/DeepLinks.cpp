#include "engine/platform/DeepLinks.h"

#include <algorithm>

namespace Mavowing::Engine {

int DeepLinks::Subscribe(Handler handler) {
    if (!handler) return 0;
    const int token = nextToken++;
    entries.push_back({token, std::move(handler)});
    return token;
}

void DeepLinks::Unsubscribe(int token) {
    if (token <= 0) return;
    for (Entry& e : entries) {
        if (e.token == token) {
            e.token = 0;
            if (dispatching == 0) break;
            // A running handler may be this one; keep its function alive until the dispatch ends.
            return;
        }
    }
    if (dispatching == 0) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.token == 0; }),
                      entries.end());
    }
}

int DeepLinks::SubscriberCount() const {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.token > 0; }));
}

void DeepLinks::Activate(const std::string& url) {
    const std::string link = url; // a handler may change what `url` refers to
    ++dispatching;
    const size_t count = entries.size(); // handlers added now hear the next link
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].token <= 0) continue;
        // Copy: a handler that subscribes may reallocate `entries`.
        Handler handler = entries[i].handler;
        handler(link);
    }
    if (--dispatching == 0) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.token == 0; }),
                      entries.end());
    }
}

} // namespace Mavowing::Engine
