#pragma once
// Links that open the game: the launch link (the one the game was started with) and deep-link
// activations while it runs (an invite tapped while the game is open). Subscribers receive each
// activation, in the order they subscribed.
//
// Main thread only: the platform hands links over on the game's thread.

#include <functional>
#include <string>
#include <vector>

namespace Mavowing::Engine {

class DeepLinks {
public:
    using Handler = std::function<void(const std::string& url)>;

    void SetLaunchLink(std::string url) { launchLink = std::move(url); }
    const std::string& LaunchLink() const { return launchLink; } // empty when none

    // Returns a token (> 0) for Unsubscribe. A handler that subscribes during an activation first
    // hears the next one.
    int Subscribe(Handler handler);
    // Unknown or spent tokens are ignored. Safe from inside a handler: an unsubscribed handler that
    // has not run yet for the current link does not run.
    void Unsubscribe(int token);
    int SubscriberCount() const;

    // A deep link arrived while the game runs: every subscriber hears it. It does not replace the
    // launch link.
    void Activate(const std::string& url);

private:
    struct Entry {
        int token;       // > 0; 0 once unsubscribed
        Handler handler; // empty once unsubscribed
    };
    std::string launchLink;     // the link the game was started with
    std::vector<Entry> entries; // in subscription order
    int nextToken = 1;          // tokens are never reused
    int dispatching = 0;        // nesting depth of Activate; entries are compacted at depth 0
};

} // namespace Mavowing::Engine
