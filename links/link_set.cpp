/*
 * Passes an input's opening or closing to every other member in the order they were added;
 * Close_others runs the Close handler of each member whose Closed_by names the opener.
 */
#include "links/link_set.h"

void TLinkSet::Close_others(const TLinkSetMember& opener) {
    for (TLinkSetMember* m : members_) {
        if (m != &opener && m->Closed_by(opener)) m->Run_close();
    }
}

void TLinkSet::Opened(const TLinkSetMember& opener) {
    for (TLinkSetMember* m : members_) {
        if (m != &opener) m->Other_opened(opener);
    }
}

void TLinkSet::Closed(const TLinkSetMember& closer) {
    for (TLinkSetMember* m : members_) {
        if (m != &closer) m->Other_closed(closer);
    }
}
