// The game record's chunks and the delta coding of frames.
#include "record/format.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <zlib.h>

namespace record {

namespace {

constexpr char kMagic[4] = {'D', 'L', 'R', 'C'};
// Magic, type byte, stored length, raw length and checksum: 17 bytes, with the last three fields
// at offsets 5, 9 and 13, where ReadRecordBytes looks for them.
constexpr size_t kChunkHead = 4 + 1 + 4 + 4 + 4;
// Limits the stored length as well as the raw one, and is checked before any buffer of that size
// is made.
constexpr uint32_t kMaxRaw = 64u << 20;  // a chunk never holds more than this

// Writes the lowest byte first by shifting, so the file does not depend on the machine's byte
// order; GetU32 is its inverse.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
uint32_t GetU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02,
// and values below 128 take one byte.
void PutVar(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(char((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
}
// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3.
void PutZig(std::string& out, int64_t v) { PutVar(out, (uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
void PutStr(std::string& out, const std::string& s) {
  PutVar(out, s.size());
  out += s;
}
// Stores the float's bits rather than its value as text, so it reads back exactly.
void PutF32(std::string& out, float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  PutU32(out, b);
}

// A bounds-checked reader: every read reports failure instead of running past the end.
struct In {
  const std::string& s;
  size_t at = 0;
  // Never cleared once set. A failed read returns zero or an empty string, so a caller may do
  // several reads and test bad once afterwards.
  bool bad = false;
  uint8_t Byte() {
    if (at >= s.size()) return bad = true, 0;
    return uint8_t(s[at++]);
  }
  uint64_t Var() {
    uint64_t v = 0;
    // Ten bytes at most, enough for 64 bits; a tenth byte that still announces another is an
    // error.
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b = Byte();
      if (bad) return 0;
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    bad = true;
    return 0;
  }
  int64_t Zig() {
    uint64_t u = Var();
    return int64_t(u >> 1) ^ -int64_t(u & 1);
  }
  std::string Str() {
    uint64_t n = Var();
    // The length is compared with what remains instead of adding it to at, because a huge n could
    // overflow the sum. at never passes the end, so the subtraction cannot wrap.
    if (bad || n > s.size() - at) return bad = true, std::string();
    std::string r = s.substr(at, n);
    at += n;
    return r;
  }
  float F32() {
    if (s.size() - at < 4) return bad = true, 0.0f;
    uint32_t b = GetU32(reinterpret_cast<const unsigned char*>(s.data() + at));
    at += 4;
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }
};

// Frame flags.
enum : uint8_t {
  // The low two bits hold one of three numbers, not separate flags; the decoder refuses 3. The
  // other bits say which optional parts follow, in the order events, pointer, keys, answers.
  // kKilled has no data of its own.
  kDtSame = 0, kDtTicks = 1, kDtRaw = 2,  // bits 0-1
  kHasEvents = 1 << 2,
  kHasPointer = 1 << 3,
  kHasKeys = 1 << 4,
  kHasAnswers = 1 << 5,
  kKilled = 1 << 6,
};

// A pointer position is coded as a delta from the last one when both coordinates are whole
// pixels (windowed play), and as two raw floats otherwise (scripted points may be anywhere).
bool Whole(float v) { return std::isfinite(v) && std::fabs(v) < 1e7f && std::floor(v) == v; }

}  // namespace

float TicksToSeconds(int64_t ticks) { return float(double(ticks) / kTicksPerSecond); }

// The step and pointer positions are compared by their bits, so a NaN equals an identical NaN,
// which == would deny.
bool Frame::operator==(const Frame& o) const {
  if (std::memcmp(&dt, &o.dt, 4) != 0 || killed != o.killed || events.size() != o.events.size() ||
      answers.size() != o.answers.size() || input.text != o.input.text ||
      input.backspaces != o.input.backspaces || input.enter != o.input.enter ||
      input.pointer.size() != o.input.pointer.size())
    return false;
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].kind != o.events[i].kind || events[i].from != o.events[i].from) return false;
  for (size_t i = 0; i < answers.size(); ++i)
    if (answers[i].service != o.answers[i].service || answers[i].key != o.answers[i].key ||
        answers[i].value != o.answers[i].value)
      return false;
  for (size_t i = 0; i < input.pointer.size(); ++i)
    if (input.pointer[i].first != o.input.pointer[i].first ||
        std::memcmp(&input.pointer[i].second, &o.input.pointer[i].second, sizeof(glm::vec2)) != 0)
      return false;
  return true;
}

// The state for deltas starts afresh in each call, so a chunk decodes without the ones before it.
// DecodeFrames must update the same state at the same points, or every later delta shifts.
std::string EncodeFrames(uint64_t firstFrame, const std::vector<Frame>& frames) {
  std::string out;
  PutVar(out, firstFrame);
  PutVar(out, frames.size());
  bool haveDt = false;
  uint32_t lastDtBits = 0;
  int64_t lastTicks = 0;
  float lastX = 0, lastY = 0;
  for (const Frame& f : frames) {
    uint32_t bits;
    std::memcpy(&bits, &f.dt, 4);
    uint8_t flags;
    int64_t ticks = std::llround(double(f.dt) * kTicksPerSecond);
    // The cheapest form that fits is taken: nothing for a repeated step, a tick delta when the
    // ticks convert back to an equal float, raw bits otherwise. A quiet frame with a repeated step
    // costs a single zero byte.
    if (haveDt && bits == lastDtBits) flags = kDtSame;
    else if (std::isfinite(f.dt) && std::fabs(f.dt) < 1e6f && TicksToSeconds(ticks) == f.dt) flags = kDtTicks;
    else flags = kDtRaw;
    if (!f.events.empty()) flags |= kHasEvents;
    if (!f.input.pointer.empty()) flags |= kHasPointer;
    if (!f.input.text.empty() || f.input.backspaces || f.input.enter) flags |= kHasKeys;
    if (!f.answers.empty()) flags |= kHasAnswers;
    if (f.killed) flags |= kKilled;
    out.push_back(char(flags));
    if ((flags & 3) == kDtTicks) {
      PutZig(out, ticks - lastTicks);
      // Moves on for tick-coded steps alone; repeated and raw ones leave it as it was, as in the
      // decoder.
      lastTicks = ticks;
    } else if ((flags & 3) == kDtRaw) {
      PutF32(out, f.dt);
    }
    haveDt = true;
    lastDtBits = bits;
    if (flags & kHasEvents) {
      PutVar(out, f.events.size());
      // Kind in the low four bits and from in the high four: kind 2 from 1 is written as 0x12.
      for (const AppEvent& e : f.events) out.push_back(char(e.kind | (e.from << 4)));
    }
    if (flags & kHasPointer) {
      PutVar(out, f.input.pointer.size());
      for (const auto& [kind, p] : f.input.pointer) {
        // After a whole point at (100, 200), one at (103, 198) is written as its kind and the
        // deltas 3 and -2, the bytes 6 and 3. Raw points set bit 7 of the kind and leave lastX and
        // lastY at the last whole point.
        if (Whole(p.x) && Whole(p.y)) {
          out.push_back(char(kind));
          PutZig(out, int64_t(p.x) - int64_t(lastX));
          PutZig(out, int64_t(p.y) - int64_t(lastY));
          lastX = p.x, lastY = p.y;
        } else {
          out.push_back(char(kind | 0x80));
          PutF32(out, p.x);
          PutF32(out, p.y);
        }
      }
    }
    if (flags & kHasKeys) {
      PutStr(out, f.input.text);
      PutVar(out, uint64_t(f.input.backspaces));
      out.push_back(char(f.input.enter ? 1 : 0));
    }
    if (flags & kHasAnswers) {
      PutVar(out, f.answers.size());
      for (const Answer& a : f.answers) {
        PutStr(out, a.service);
        PutStr(out, a.key);
        PutStr(out, a.value);
      }
    }
  }
  return out;
}

// On failure frames may hold part of the chunk, so the caller must drop it.
bool DecodeFrames(const std::string& raw, uint64_t& firstFrame, std::vector<Frame>& frames, std::string& error) {
  In in{raw};
  firstFrame = in.Var();
  uint64_t n = in.Var();
  // Each frame takes at least its flags byte, so a larger count is impossible; checking it here
  // keeps a damaged count from reserving a huge vector. The counts inside a frame are limited the
  // same way.
  if (in.bad || n > raw.size()) {
    error = "frames chunk: bad count";
    return false;
  }
  frames.clear();
  frames.reserve(n);
  bool haveDt = false;
  float lastDt = 0;
  int64_t lastTicks = 0;
  float lastX = 0, lastY = 0;
  for (uint64_t i = 0; i < n && !in.bad; ++i) {
    Frame f;
    uint8_t flags = in.Byte();
    switch (flags & 3) {
      case kDtSame:
        // A chunk's first frame has no earlier step to repeat.
        if (!haveDt) in.bad = true;
        f.dt = lastDt;
        break;
      case kDtTicks:
        lastTicks += in.Zig();
        f.dt = TicksToSeconds(lastTicks);
        break;
      case kDtRaw: f.dt = in.F32(); break;
      default: in.bad = true;
    }
    haveDt = true;
    lastDt = f.dt;
    if (flags & kHasEvents) {
      uint64_t m = in.Var();
      if (m > raw.size()) in.bad = true;
      for (uint64_t k = 0; k < m && !in.bad; ++k) {
        uint8_t b = in.Byte();
        f.events.push_back({uint8_t(b & 0x0f), uint8_t(b >> 4)});
        if ((b & 0x0f) > 2 || (b >> 4) > 1) in.bad = true;
      }
    }
    if (flags & kHasPointer) {
      uint64_t m = in.Var();
      if (m > raw.size()) in.bad = true;
      for (uint64_t k = 0; k < m && !in.bad; ++k) {
        uint8_t b = in.Byte();
        glm::vec2 p;
        if (b & 0x80) {
          p.x = in.F32();
          p.y = in.F32();
        } else {
          p.x = float(int64_t(lastX) + in.Zig());
          p.y = float(int64_t(lastY) + in.Zig());
          lastX = p.x, lastY = p.y;
        }
        if ((b & 0x7f) > 2) in.bad = true;
        f.input.pointer.emplace_back(b & 0x7f, p);
      }
    }
    if (flags & kHasKeys) {
      f.input.text = in.Str();
      f.input.backspaces = int(in.Var());
      f.input.enter = in.Byte() != 0;
    }
    if (flags & kHasAnswers) {
      uint64_t m = in.Var();
      if (m > raw.size()) in.bad = true;
      for (uint64_t k = 0; k < m && !in.bad; ++k) {
        Answer a;
        a.service = in.Str();
        a.key = in.Str();
        a.value = in.Str();
        f.answers.push_back(std::move(a));
      }
    }
    f.killed = (flags & kKilled) != 0;
    frames.push_back(std::move(f));
  }
  // Bytes left over after the last frame are an error too, since they mean the count and the data
  // disagree.
  if (in.bad || in.at != raw.size()) {
    error = "frames chunk: cannot be decoded";
    return false;
  }
  return true;
}

// Returns an empty string when zlib fails. The checksum covers the compressed bytes, so the reader
// can test them before it decompresses anything.
std::string EncodeChunk(ChunkType type, const std::string& raw) {
  uLongf cap = compressBound(uLong(raw.size()));
  std::string packed(cap, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &cap, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  packed.resize(cap);
  std::string out(kMagic, 4);
  out.push_back(char(type));
  PutU32(out, uint32_t(packed.size()));
  PutU32(out, uint32_t(raw.size()));
  PutU32(out, uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(packed.data()), uInt(packed.size()))));
  out += packed;
  return out;
}

std::string EncodeRecord(const ReadResult& record) {
  std::string out;
  for (const Session& s : record.sessions) {
    out += EncodeChunk(ChunkType::Session, s.header.dump());
    out += EncodeChunk(ChunkType::Frames, EncodeFrames(0, s.frames));
    // A session without an end object is written without an End chunk, and reads back as still
    // open.
    if (s.end.is_object()) out += EncodeChunk(ChunkType::End, s.end.dump());
  }
  return out;
}

// Reads chunk by chunk and stops at the first bad one, keeping the sessions and frames before it.
// truncated means the data merely ran out; damaged means it is wrong.
ReadResult ReadRecordBytes(const std::string& bytes) {
  ReadResult r;
  size_t at = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  auto fail = [&r](bool damaged, std::string why) {
    (damaged ? r.damaged : r.truncated) = true;
    r.error = std::move(why);
  };
  while (at < bytes.size()) {
    const std::string where = " (chunk at byte " + std::to_string(at) + ")";
    if (bytes.size() - at < kChunkHead) {
      // A short tail counts as truncated when the bytes present match the start of the magic, as
      // an interrupted write would leave it, and as damaged otherwise.
      fail(std::memcmp(bytes.data() + at, kMagic, std::min<size_t>(4, bytes.size() - at)) != 0,
           "the file ends inside a chunk's head" + where);
      break;
    }
    if (std::memcmp(data + at, kMagic, 4) != 0) {
      fail(true, "not a chunk of a game record" + where);
      break;
    }
    const uint8_t type = data[at + 4];
    const uint32_t stored = GetU32(data + at + 5), rawLen = GetU32(data + at + 9), crc = GetU32(data + at + 13);
    if (rawLen > kMaxRaw || stored > kMaxRaw) {
      fail(true, "a chunk's length is out of range" + where);
      break;
    }
    // Must come before the checksum, which reads stored bytes from the payload.
    if (bytes.size() - at - kChunkHead < stored) {
      fail(false, "the file ends inside a chunk" + where);
      break;
    }
    const Bytef* payload = data + at + kChunkHead;
    if (uint32_t(crc32(0L, payload, stored)) != crc) {
      fail(true, "a chunk's checksum does not match" + where);
      break;
    }
    std::string raw(rawLen, '\0');
    uLongf got = rawLen;
    // uncompress fails when the data needs more room than rawLen; the second test catches data
    // that yields less.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &got, payload, stored) != Z_OK || got != rawLen) {
      fail(true, "a chunk does not decompress" + where);
      break;
    }
    if (type == uint8_t(ChunkType::Session)) {
      Session s;
      // With exceptions off, a parse error gives a discarded value, which the object test below
      // refuses.
      s.header = nlohmann::json::parse(raw, nullptr, false);
      if (!s.header.is_object()) {
        fail(true, "a session header is not a JSON object" + where);
        break;
      }
      r.sessions.push_back(std::move(s));
    } else if (type == uint8_t(ChunkType::Frames) || type == uint8_t(ChunkType::End)) {
      if (r.sessions.empty()) {
        fail(true, "frames before the first session header" + where);
        break;
      }
      Session& s = r.sessions.back();
      if (type == uint8_t(ChunkType::End)) {
        s.end = nlohmann::json::parse(raw, nullptr, false);
        if (!s.end.is_object()) {
          fail(true, "a session's end is not a JSON object" + where);
          break;
        }
      } else {
        uint64_t first = 0;
        std::vector<Frame> frames;
        std::string why;
        if (!DecodeFrames(raw, first, frames, why)) {
          fail(true, why + where);
          break;
        }
        // A chunk must start where the last one stopped: after 600 frames the next must say 600,
        // so a lost or repeated chunk is caught. No frames may follow a session's end.
        if (first != s.frames.size() || !s.end.is_null()) {
          fail(true, "frames out of order" + where);
          break;
        }
        for (Frame& f : frames) s.frames.push_back(std::move(f));
      }
    } else {
      fail(true, "unknown chunk type " + std::to_string(type) + where);
      break;
    }
    at += kChunkHead + stored;
    // Reached when the whole chunk was accepted, so validBytes marks the end of the last good
    // chunk.
    r.validBytes = at;
  }
  // Can be true alongside damaged or truncated: one readable session is enough, and callers such
  // as RunRecord::Begin check those flags themselves.
  r.ok = !r.sessions.empty();
  if (!r.ok && r.error.empty()) r.error = "no session in the record";
  return r;
}

ReadResult ReadRecordFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ReadResult r;
    r.error = "cannot read " + path;
    return r;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return ReadRecordBytes(ss.str());
}

}  // namespace record
