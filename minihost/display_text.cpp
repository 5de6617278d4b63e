// Texts as a host shows them. The string service's markup travels through
// the module untouched; a host turns "#{cr}" into a line break and
// "#{rsquo}" into a right single quotation mark (U+2019) only on display.
#include "minihost/internal.h"

#include <cstring>

namespace minihost {

namespace {

struct Markup {
    const char *marker;
    const char *shown;
};

const Markup markups[] = {
    {"#{cr}", "\n"},
    {"#{rsquo}", "\xE2\x80\x99"},
};

}  // namespace

std::string DisplayText(const std::string &text) {
    std::string shown;
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const Markup &markup : markups) {
            size_t length = std::strlen(markup.marker);
            if (text.compare(i, length, markup.marker) == 0) {
                shown += markup.shown;
                i += length;
                replaced = true;
                break;
            }
        }
        if (!replaced) shown += text[i++];
    }
    return shown;
}

std::string ReplyMessage(const EffectReply &reply) {
    return std::string(reply.message, strnlen(reply.message, sizeof reply.message));
}

}  // namespace minihost
