#include "protocol_choice.h"

#include "protocol/protocol_catalogue.h"

TProtocolPick Pick_protocol(std::string_view text) {
    TProtocolPick pick;
    if (text == "auto") {
        pick.error = "the automatic choice is not available in this build; name the protocol";
        return pick;
    }
    const TProtocolChoice choice = Utils_parse_protocol_choice(text);
    pick.valid = choice.Valid;
    pick.mode = choice.Mode;
    pick.error = choice.Error;
    return pick;
}
