/*
 * Builds the invite page and its Content-Security-Policy from two constant texts, one style sheet
 * and one script. The policy holds the hash of each text, and the page embeds both the policy and
 * the same texts, so the policy is made first, on demand, while a page is being put together.
 * Pages and policy are built once and handed out by reference; the room and key are handled only
 * by the script in the browser.
 */
#include "server/InvitePage.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace Mavowing::Rooms {

namespace {

// Hashed byte for byte, including the newline right after the opening delimiter, so Page must put
// it between the style tags with nothing added.
const char* const Style = R"(
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#f6f1e7;
font-family:"Nanum Gothic","NanumGothic","Noto Sans CJK KR",sans-serif;color:#1f2a44}
main{max-width:30rem;margin:1.5rem;padding:2rem;background:#fffdf8;border-radius:18px;
box-shadow:0 6px 24px rgba(31,42,68,.15);text-align:center}
h1{font-size:1.6rem;margin:0 0 1rem}
.room{font-size:1.1rem;margin:.5rem 0 1.5rem}
.room b{font-size:2rem;letter-spacing:.2rem;color:#e4572e;display:block;margin-top:.3rem}
.open{display:inline-block;padding:.9rem 2.2rem;border-radius:999px;background:#169dea;color:#fff;
font-weight:bold;font-size:1.15rem;text-decoration:none}
.buttons{display:flex;flex-direction:column;align-items:center;gap:.8rem}
.play{background:#e4572e}
@media (pointer: fine){.play{order:-1}}
.help{font-size:.95rem;line-height:1.6;color:#4b556b;margin-top:1.5rem}
.bad{color:#b3261e;font-weight:bold;line-height:1.6}
[hidden]{display:none}
)";

const char* const Script = R"(
(function () {
  var m = /^#([1-9][0-9]{5})\.([A-Za-z0-9_-]{32})$/.exec(window.location.hash);
  if (!m) { document.getElementById('bad').hidden = false; return; }
  var link = 'mavowing://room/' + m[1] + '/' + m[2];
  document.getElementById('number').textContent = m[1];
  var open = document.getElementById('open');
  open.setAttribute('href', link);
  var play = document.getElementById('play');
  if (play) play.setAttribute('href', '/games/mavowing/play/#' + m[1] + '.' + m[2]);
  document.getElementById('ok').hidden = false;
  // A phone opens the game at once. With a mouse the browser game is the first choice, and a
  // browser there would refuse to open the app's link without a click anyway.
  if (!play || !window.matchMedia('(pointer: fine)').matches) window.location.href = link;
})();
)";

std::string Sha256Base64(const char* text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text), std::char_traits<char>::length(text), digest);
    // 32 digest bytes encode to 44 characters plus a terminating zero, which fits in 64; n is 44
    // and leaves the zero out.
    unsigned char out[64] = {};
    int n = EVP_EncodeBlock(out, digest, sizeof digest);
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// Declared early because InvitePage calls it, while its body needs InvitePolicy.
std::string Page(bool browser);

} // namespace

const std::string& InvitePolicy() {
    static const std::string policy = "default-src 'none'; script-src 'sha256-" + Sha256Base64(Script) +
                                       "'; style-src 'sha256-" + Sha256Base64(Style) +
                                       "'; img-src 'none'; base-uri 'none'; form-action 'none'";
    return policy;
}

const std::string& InvitePage(bool browser) {
    // The first call builds both forms, whichever one was asked for.
    static const std::string withBrowser = Page(true), appOnly = Page(false);
    return browser ? withBrowser : appOnly;
}

namespace {

std::string Page(bool browser) {
    return std::string(R"(<!DOCTYPE html>
<html lang="ko">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content=")") + InvitePolicy() + R"(">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>마보윙 방 초대</title>
<style>)" + Style + R"(</style>
</head>
<body>
<main>
<h1>마보윙 생존전 초대</h1>
<section id="ok" hidden>
<p class="room">초대받은 방 번호<b id="number"></b></p>
<div class="buttons">
<a id="open" class="open">게임에서 방 열기</a>)" + std::string(browser ? R"(
<a id="play" class="open play">브라우저에서 바로 하기</a>)" : "") + R"(
</div>
<p class="help">게임이 열리지 않으면 마보윙이 설치되어 있는지 확인한 뒤 위 버튼을 다시 눌러 주세요.
게임의 <b>생존전</b>에서 <b>방 참가</b>를 고른 다음 방 번호와 방장에게 받은 비밀번호를 입력해도 됩니다.</p>
</section>
<p id="bad" class="bad" hidden>초대 링크가 올바르지 않습니다.<br>초대한 친구에게 링크를 다시 받아 주세요.</p>
</main>
<script>)" + Script + R"(</script>
</body>
</html>
)";
}

} // namespace

} // namespace Mavowing::Rooms
