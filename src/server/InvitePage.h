#pragma once
// The invite page players share: "https://<host>/games/mavowing/room/#<room>.<key>". It reads the
// room and key from the address's fragment (which never reaches the service), checks them against
// the invite pattern, and offers the game's link mavowing://room/<room>/<key>. Everything is
// inline and pinned by hash in a strict Content-Security-Policy; nothing is loaded from elsewhere.

#include <string>

namespace Mavowing::Rooms {

// The page's HTML (built once). With browser, it also offers the browser game this service
// serves: "/games/mavowing/play/#<room>.<key>", first on a device with a mouse.
const std::string& InvitePage(bool browser = true);
// The policy the page carries; also sent as a header where the transport allows.
const std::string& InvitePolicy();

} // namespace Mavowing::Rooms
