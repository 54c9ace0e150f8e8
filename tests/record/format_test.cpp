// The game record's coding: frames come back exactly as written, whatever they hold, and a
// reader tells a torn tail (a killed writer) from an edited or damaged chunk.
#include <gtest/gtest.h>

#include <cstring>

#include "record/format.h"

using namespace record;

namespace {

Frame F(float dt) {
  Frame f;
  f.dt = dt;
  return f;
}

// The order matters, because a delta is taken against the frame before: 167 ticks and then 151 is
// a step of -16. The pointer frame repeats 151, so its time has not changed and only its input is
// new.
std::vector<Frame> Sample() {
  std::vector<Frame> v;
  v.push_back(F(1.0f / 60.0f));                 // raw float
  v.push_back(F(1.0f / 60.0f));                 // same as before
  v.push_back(F(TicksToSeconds(167)));          // ticks
  v.push_back(F(TicksToSeconds(151)));          // ticks, negative delta
  Frame p = F(TicksToSeconds(151));
  p.input.pointer = {{0, {270.0f, 300.0f}}, {1, {271.0f, 299.0f}}, {2, {12.25f, -3.5f}}, {1, {0.0f, 960.0f}}};
  v.push_back(p);
  Frame k = F(0.0f);
  k.input.text = "Ann Lee \xc3\xa9";
  k.input.backspaces = 3;
  k.input.enter = true;
  k.events = {{0, 0}, {1, 1}, {2, 1}};
  v.push_back(k);
  Frame a = F(0.5f);
  // The length 2 is passed because a plain C string would end at the leading zero byte and lose
  // the z.
  a.answers = {{"remote_config", "", "1"}, {"remote_config", "max_cube_value", "8"}, {"x", "", std::string("\0z", 2)}};
  a.killed = true;
  v.push_back(a);
  return v;
}

}  // namespace

TEST(RecordFormat, FramesRoundTripExactly) {
  const std::vector<Frame> frames = Sample();
  // Numbering from 41 shows up a first index that is dropped or left at its initial 0.
  const std::string raw = EncodeFrames(41, frames);
  uint64_t first = 0;
  std::vector<Frame> back;
  std::string error;
  ASSERT_TRUE(DecodeFrames(raw, first, back, error)) << error;
  EXPECT_EQ(first, 41u);
  ASSERT_EQ(back.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(back[i] == frames[i]) << "frame " << i;
}

TEST(RecordFormat, EveryCutOfAFramesPayloadIsRefused) {
  const std::string raw = EncodeFrames(0, Sample());
  // Each proper prefix is tried, the empty one included; the whole payload is left out because it
  // does decode.
  for (size_t n = 0; n < raw.size(); ++n) {
    uint64_t first;
    std::vector<Frame> back;
    std::string error;
    EXPECT_FALSE(DecodeFrames(raw.substr(0, n), first, back, error)) << "cut at " << n;
  }
}

TEST(RecordFormat, IdleFramesCostAlmostNothing) {
  // Under 1000 bytes for 36000 frames is less than 0.03 bytes a frame, where four-byte floats
  // alone would take 144000, so equal frames have to collapse.
  std::vector<Frame> frames(36000, F(1.0f / 60.0f));  // ten minutes of a headless run
  const std::string chunk = EncodeChunk(ChunkType::Frames, EncodeFrames(0, frames));
  EXPECT_LT(chunk.size(), 1000u);
}

namespace {
std::string TwoSessionFile() {
  std::string f = EncodeChunk(ChunkType::Session, R"({"format":1,"n":0})");
  f += EncodeChunk(ChunkType::Frames, EncodeFrames(0, Sample()));
  f += EncodeChunk(ChunkType::End, R"({"how":"quit"})");
  f += EncodeChunk(ChunkType::Session, R"({"format":1,"n":1})");
  // Frame numbers restart at 0 in a new session and run on across its chunks: this one holds 0 and
  // 1, so the next starts at 2. No End chunk follows, as when a run was killed.
  f += EncodeChunk(ChunkType::Frames, EncodeFrames(0, {F(0.25f), F(0.25f)}));
  f += EncodeChunk(ChunkType::Frames, EncodeFrames(2, {F(0.5f)}));
  return f;
}
}  // namespace

TEST(RecordFormat, ReadsSessionsFramesAndEnds) {
  ReadResult r = ReadRecordBytes(TwoSessionFile());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.truncated);
  EXPECT_FALSE(r.damaged);
  ASSERT_EQ(r.sessions.size(), 2u);
  EXPECT_EQ(r.sessions[0].frames.size(), Sample().size());
  EXPECT_EQ(r.sessions[0].end.value("how", ""), "quit");
  EXPECT_EQ(r.sessions[1].frames.size(), 3u);
  EXPECT_TRUE(r.sessions[1].end.is_null());
}

TEST(RecordFormat, ATornTailKeepsEveryWholeChunk) {
  const std::string f = TwoSessionFile();
  // Must match the last chunk TwoSessionFile writes, since its size tells where that chunk begins.
  const std::string last = EncodeChunk(ChunkType::Frames, EncodeFrames(2, {F(0.5f)}));
  // Stops one byte short of the whole chunk: with all of it gone the file would end between two
  // chunks and not be torn.
  for (size_t cut = 1; cut < last.size(); ++cut) {
    ReadResult r = ReadRecordBytes(f.substr(0, f.size() - cut));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.truncated) << "cut " << cut;
    EXPECT_FALSE(r.damaged) << "cut " << cut << ": " << r.error;
    EXPECT_EQ(r.sessions.back().frames.size(), 2u);
    EXPECT_EQ(r.validBytes, f.size() - last.size());
  }
}

TEST(RecordFormat, AnEditedByteIsDamageNotATornTail) {
  const std::string f = TwoSessionFile();
  // Every byte of the first frames chunk, flipped in turn: never read as good data.
  const size_t start = EncodeChunk(ChunkType::Session, R"({"format":1,"n":0})").size();
  const size_t len = EncodeChunk(ChunkType::Frames, EncodeFrames(0, Sample())).size();
  for (size_t i = start; i < start + len; ++i) {
    std::string g = f;
    g[i] = char(g[i] ^ 0x20);
    ReadResult r = ReadRecordBytes(g);
    // Either flag counts as a refusal. If the session header before the chunk is still read, its
    // session must come back without frames.
    EXPECT_TRUE(r.damaged || r.truncated) << "byte " << i;
    if (r.ok) EXPECT_EQ(r.sessions[0].frames.size(), 0u) << "byte " << i;
  }
  EXPECT_TRUE(ReadRecordBytes("not a record at all, just text").damaged);
}
