/*
 * Maps the --protocol text to a pick: "auto" is valid and automatic, anything else takes the
 * catalogue parser's validity, mode and error.
 */
#include "protocol_choice.h"

#include "protocol/protocol_catalogue.h"
#include "protocol/protocol_hints.h"

TProtocolPick Pick_protocol(std::string_view text) {
    TProtocolPick pick;
    if (Protocol_text_is_auto(text)) {
        pick.valid = true;
        pick.automatic = true;
        return pick;
    }
    const TProtocolChoice choice = Protocol_parse_choice(text);
    pick.valid = choice.Valid;
    pick.mode = choice.Mode;
    pick.error = choice.Error;
    return pick;
}
