/*
 * Keeps a copy of the text and passes it to page script, which tries the browser's asynchronous
 * clipboard write and falls back to a card holding the text in a selected, read-only field.
 */
#include "engine/platform/WebClipboard.h"

#if defined(__EMSCRIPTEN__)

#include <emscripten.h>

namespace Mavowing::Engine {

bool WebClipboard::SetText(std::string_view text) {
    // The script reads up to a terminating zero, which a string_view need not have, so it gets the
    // stored copy instead.
    last.assign(text);
    EM_ASM(
        {
            var text = UTF8ToString($0);
            var byHand = function() {
                // The card is built on the first refusal and found by its id after that, so later
                // ones only refill and show it.
                var card = document.getElementById("copy-card");
                if (!card) {
                    card = document.createElement("div");
                    card.id = "copy-card";
                    card.className = "paper-card";
                    var caption = document.createElement("p");
                    caption.textContent = "아래 링크를 복사해 주세요";
                    var field = document.createElement("input");
                    field.readOnly = true;
                    field.id = "copy-text";
                    var close = document.createElement("button");
                    close.textContent = "닫기";
                    close.addEventListener("click", function() { card.hidden = true; });
                    card.appendChild(caption);
                    card.appendChild(field);
                    card.appendChild(close);
                    document.body.appendChild(card);
                }
                var input = document.getElementById("copy-text");
                input.value = text;
                // Shown before focus, since a hidden field cannot take it.
                card.hidden = false;
                input.focus();
                input.select();
                console.log("Clipboard: refused; the link is shown to copy by hand");
            };
            try {
                // A missing API, a rejected promise and a thrown exception all end in byHand.
                if (!navigator.clipboard || !navigator.clipboard.writeText) return byHand();
                navigator.clipboard.writeText(text).then(function() { console.log("Clipboard: copied"); }, byHand);
            } catch (e) {
                byHand();
            }
        },
        last.c_str());
    return true;
}

} // namespace Mavowing::Engine

#endif
