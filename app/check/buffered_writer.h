// The checker's output buffer: large blocks, few system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Collects output in a large block and writes it with few system calls; no
// flush per line. Made with kInMemory it keeps everything in its block,
// which grows, for Text and Take_text.
class TBufferedWriter {
  public:
    static constexpr int kInMemory = -1;

    explicit TBufferedWriter(int fd, std::size_t capacity = 1 << 16);
    ~TBufferedWriter();
    TBufferedWriter(const TBufferedWriter&) = delete;
    TBufferedWriter& operator=(const TBufferedWriter&) = delete;

    [[gnu::always_inline]] void Put(char c) {
        if (used_ == buffer_.size()) Make_room(1);
        buffer_[used_++] = c;
    }
    void Put(std::string_view s) {
        // Inline for the common case: most pieces are short (a cell, a
        // separator, a key), and a call of memcpy would cost more than the
        // copy itself.
        const std::size_t n = s.size();
        if (n <= 16 && buffer_.size() - used_ >= 16) {
            Copy_short(buffer_.data() + used_, s.data(), n);
            used_ += n;
            return;
        }
        if (s.size() <= buffer_.size() - used_) {
            if (!s.empty()) std::memcpy(buffer_.data() + used_, s.data(), s.size());
            used_ += s.size();
            return;
        }
        Put_slow(s);
    }
    // The same for pieces of a few dozen to a hundred bytes or so (a row kept
    // from before): 16-byte moves inline instead of a call of memcpy.
    [[gnu::always_inline]] void Put_block(std::string_view s) {
        const std::size_t n = s.size();
        if (n < 16 || n > 128 || buffer_.size() - used_ < n) {
            // Longer pieces: one call of memcpy, whose wide moves beat these.
            if (n <= buffer_.size() - used_) {
                std::memcpy(buffer_.data() + used_, s.data(), n);
                used_ += n;
                return;
            }
            Put(s);
            return;
        }
        char* const d = buffer_.data() + used_;
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, s.data() + i, 16);
        std::memcpy(d + n - 16, s.data() + n - 16, 16);
        used_ += n;
    }
    void PutInt(std::int64_t v);
    // Room for n bytes at the returned place; Commit says where the written
    // bytes end. Nothing else may be put in between.
    char* Reserve(std::size_t n) {
        if (buffer_.size() - used_ < n) Make_room(n);
        return buffer_.data() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    // Writes what is buffered; false once a write has failed. In memory it
    // does nothing.
    bool Flush();
    bool failed() const { return failed_; }
    // In memory: everything written so far, which is then forgotten.
    std::string Take_text();
    // In memory: everything written so far, and forgetting it.
    std::string_view Text() const { return std::string_view(buffer_.data(), used_); }
    void Clear() {
        gone_ += used_;
        used_ = 0;
    }
    // Bytes put so far, and the bytes put since then when they are still in
    // the block (no flush in between).
    std::uint64_t Position() const { return gone_ + used_; }
    bool Since(std::uint64_t position, std::string_view& bytes) const {
        if (position < gone_) return false;
        const std::size_t from = static_cast<std::size_t>(position - gone_);
        bytes = std::string_view(buffer_.data() + from, used_ - from);
        return true;
    }

  private:
    // Copies n <= 16 bytes with word moves that overlap, reading no byte
    // outside the source.
    static void Copy_short(char* d, const char* s, std::size_t n) {
        if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        } else if (n > 0) {
            d[0] = s[0];
            d[n / 2] = s[n / 2];
            d[n - 1] = s[n - 1];
        }
    }
    void Put_slow(std::string_view s);
    // Room for n more bytes: a flush, or in memory a larger block.
    void Make_room(std::size_t n);

    int fd_;
    std::string buffer_;
    std::size_t used_ = 0;
    std::uint64_t gone_ = 0;  // bytes flushed, taken or cleared
    bool failed_ = false;
};
