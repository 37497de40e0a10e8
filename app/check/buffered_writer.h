// The checker's output buffer: large blocks, few system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Collects output in a large block and writes it with few system calls; no
// flush per line. Made with kInMemory it keeps everything for Take_text.
class TBufferedWriter {
  public:
    static constexpr int kInMemory = -1;

    explicit TBufferedWriter(int fd, std::size_t capacity = 1 << 16);
    ~TBufferedWriter();
    TBufferedWriter(const TBufferedWriter&) = delete;
    TBufferedWriter& operator=(const TBufferedWriter&) = delete;

    [[gnu::always_inline]] void Put(char c) {
        if (used_ == buffer_.size()) Flush();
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
    void PutInt(std::int64_t v);
    // Room for n bytes at the returned place; Commit says where the written
    // bytes end. Nothing else may be put in between.
    char* Reserve(std::size_t n) {
        if (buffer_.size() - used_ < n) Make_room(n);
        return buffer_.data() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    // Writes what is buffered; false once a write has failed.
    bool Flush();
    bool failed() const { return failed_; }
    // In memory: everything written so far, which is then forgotten.
    std::string Take_text();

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
    void Make_room(std::size_t n);

    int fd_;
    std::string buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
    std::string kept_;  // in memory: what was flushed
};
