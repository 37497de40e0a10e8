// The inputs of the window's "Connection" page as one set: opening one closes
// the others. The USB cable link, the radio receiver link and the other
// inputs (serial ports, network streams, files) are its members; each keeps
// its own Close handler and says when another input's opening closes it.
#pragma once

#include <vector>

class TLinkSetMember {
  public:
    virtual ~TLinkSetMember() = default;
    // Whether `opener` opening closes this input (its Close handler runs).
    virtual bool Closed_by(const TLinkSetMember& opener) const = 0;
    // The input's own Close handler.
    virtual void Run_close() = 0;
    // Another input has opened or closed: this input's section shows so.
    virtual void Other_opened(const TLinkSetMember& other) { (void)other; }
    virtual void Other_closed(const TLinkSetMember& other) { (void)other; }
};

class TLinkSet {
  public:
    // Members are told in the order they were added.
    void Add(TLinkSetMember& member) { members_.push_back(&member); }
    // `opener` is about to open: every other input it closes runs its own
    // Close handler.
    void Close_others(const TLinkSetMember& opener);
    // `opener` has opened (or closed): the other inputs are told.
    void Opened(const TLinkSetMember& opener);
    void Closed(const TLinkSetMember& closer);

  private:
    std::vector<TLinkSetMember*> members_;
};
