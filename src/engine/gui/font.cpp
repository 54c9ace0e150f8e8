// The game's font: Comfortaa (a rounded display face, fonts-comfortaa) through SDL2_ttf, with
// DejaVu Sans (fonts-dejavu-core) for texts holding a glyph Comfortaa lacks and Noto Sans CJK
// (fonts-noto-cjk) for names in Chinese, Japanese or Korean and Symbola (fonts-symbola, a
// monochrome face with Latin letters and emoji) for names holding emoji; opened once per
// pixel size, measuring and rasterizing texts into sprites, with a bounded cache of rasterized
// texts (score texts change all game long, so the least recently used pictures are dropped).
// Needs no display.
#include "engine/gui/font.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/base/log.h"

namespace eng::font {

namespace {

// The cache keeps at most this many pictures and this many bytes of pixels; pictures still
// shown by a widget stay alive through the widget's own pointer when dropped here. The window
// keeps a texture for every picture alive, so whatever the cache holds is held twice: a score
// that keeps changing fills it with pictures never shown again. The texts that do come back
// (cube labels, "+" texts, the HUD's words) are a few dozen, well inside these bounds.
constexpr size_t kCacheEntries = 256;
constexpr size_t kCacheBytes = 2u << 20;
constexpr int kMaxPixelSize = 512;

std::mutex g_mutex;  // SDL_ttf is not thread-safe; everything below is under it

// Families: [0] the display face, [1] the fallback for glyphs it lacks, [2] Noto Sans CJK for
// names in Chinese, Japanese and Korean (fonts-noto-cjk), [3] Symbola for emoji (fonts-symbola:
// monochrome outlines, so they take the text's fill and outline like any glyph, ~3 MB of file
// read on demand; the colour emoji face is a bitmap at one fixed size). A missing family is left empty; a
// missing display face makes the fallback the only one. A face is opened the first time a text
// needs it, so the large CJK face costs no memory until a name in those scripts shows.
constexpr int kFamilies = 4;
struct FontFiles {
  bool resolved = false;
  std::string path[kFamilies][2];          // [family][regular, bold]
  bool syntheticBold[kFamilies] = {false, false, false, false};  // no bold file: the regular one with the bold style
};
FontFiles g_files;
bool g_ttfReady = false;
bool g_ttfFailed = false;
bool g_loggedMissing = false;
std::map<std::tuple<int, bool, int, int>, TTF_Font*> g_fonts;  // (px, bold, outline px, family)

// Closes the fonts at exit (declared after the map, so it runs while the map is still there).
struct Shutdown {
  ~Shutdown() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [key, f] : g_fonts)
      if (f) TTF_CloseFont(f);
    g_fonts.clear();
    if (g_ttfReady) TTF_Quit();
    g_ttfReady = false;
    g_ttfFailed = true;  // nothing opens fonts again during the rest of the teardown
  }
} g_shutdown;

void FindFamily(int family, const char* const* dirs, size_t ndirs, const char* regular, const char* bold) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (size_t i = 0; i < ndirs; ++i) {
    const fs::path d(dirs[i]);
    if (g_files.path[family][0].empty() && fs::exists(d / regular, ec)) g_files.path[family][0] = (d / regular).string();
    if (g_files.path[family][1].empty() && fs::exists(d / bold, ec)) g_files.path[family][1] = (d / bold).string();
  }
  std::string* p = g_files.path[family];
  if (p[0].empty() && !p[1].empty()) p[0] = p[1];
  if (p[1].empty() && !p[0].empty()) {
    p[1] = p[0];
    g_files.syntheticBold[family] = true;
  }
}

void ResolveFiles() {
  if (g_files.resolved) return;
  g_files.resolved = true;
  const char* display[] = {"/usr/share/fonts/truetype/comfortaa", "/usr/share/fonts/comfortaa",
                           "/usr/share/fonts/TTF", "/usr/local/share/fonts"};
  const char* fallback[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                            "/usr/share/fonts/TTF", "/usr/local/share/fonts"};
  FindFamily(0, display, std::size(display), "Comfortaa-Regular.ttf", "Comfortaa-Bold.ttf");
  FindFamily(1, fallback, std::size(fallback), "DejaVuSans.ttf", "DejaVuSans-Bold.ttf");
  const char* cjk[] = {"/usr/share/fonts/opentype/noto", "/usr/share/fonts/noto-cjk", "/usr/share/fonts/OTF",
                       "/usr/local/share/fonts"};
  FindFamily(2, cjk, std::size(cjk), "NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc");
  const char* symbols[] = {"/usr/share/fonts/truetype/ancient-scripts", "/usr/share/fonts/TTF",
                           "/usr/local/share/fonts"};
  FindFamily(3, symbols, std::size(symbols), "Symbola_hint.ttf", "Symbola_hint.ttf");
  if (g_files.path[0][0].empty()) {
    log::Warn("font: Comfortaa not found (package fonts-comfortaa); texts use DejaVu Sans");
    for (int b = 0; b < 2; ++b) g_files.path[0][b] = g_files.path[1][b];
    g_files.syntheticBold[0] = g_files.syntheticBold[1];
  }
  if (g_files.path[0][0].empty() && !g_loggedMissing) {
    g_loggedMissing = true;
    log::Error("font: neither Comfortaa nor DejaVu Sans found (fonts-comfortaa, fonts-dejavu-core); texts will not show");
  }
}

bool EnsureTtf() {
  if (g_ttfReady) return true;
  if (g_ttfFailed) return false;
  if (TTF_Init() != 0) {
    g_ttfFailed = true;
    log::Error("font: TTF_Init failed: ", TTF_GetError());
    return false;
  }
  g_ttfReady = true;
  return true;
}

TTF_Font* GetFont(int px, bool bold, int outline, int family = 0) {
  ResolveFiles();
  family = std::clamp(family, 0, kFamilies - 1);
  const std::string& path = g_files.path[family][bold ? 1 : 0];
  if (path.empty() || !EnsureTtf()) return nullptr;
  px = std::clamp(px, 1, kMaxPixelSize);
  outline = std::clamp(outline, 0, kMaxPixelSize);
  auto key = std::make_tuple(px, bold, outline, family);
  auto it = g_fonts.find(key);
  if (it != g_fonts.end()) return it->second;
  TTF_Font* f = TTF_OpenFont(path.c_str(), px);
  if (!f) {
    log::Error("font: cannot open ", path, " at ", px, " px: ", TTF_GetError());
  } else {
    if (bold && g_files.syntheticBold[family]) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
    if (outline > 0) TTF_SetFontOutline(f, outline);
  }
  g_fonts[key] = f;  // a failure is remembered too, so it is logged once
  return f;
}

// Decodes the next UTF-8 code point at `i` (advancing it); a malformed byte reads as U+FFFD.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
  if (extra < 0) return 0xFFFD;
  uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// How many glyphs of the text the face lacks.
int Missing(TTF_Font* f, const std::string& text) {
  int n = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = NextCodePoint(text, i);
    if (cp == '\n' || cp == '\r' || cp == ' ' || cp == 0xFE0F || cp == 0xFE0E || cp == 0x200D) continue;
    if (!TTF_GlyphIsProvided32(f, cp)) ++n;
  }
  return n;
}

// Whether the text holds a code point that only the CJK face can have (so an emoji or Latin
// name never opens the large CJK face).
bool HasCjk(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = NextCodePoint(text, i);
    if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xA960 && cp <= 0xA97F) ||
        (cp >= 0xAC00 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
        (cp >= 0x20000 && cp <= 0x3FFFF))
      return true;
  }
  return false;
}

// The family a text is set in: the first of display face, fallback, CJK face and symbol face
// that has every glyph of the text (a whole text in one face reads better than a mix within a
// word); when none has them all, the one that lacks the fewest (ties go to the earlier one).
int FamilyFor(const std::string& text, int px, bool bold) {
  TTF_Font* f = GetFont(px, bold, 0, 0);
  if (!f) return 0;
  int best = 0, bestMissing = Missing(f, text);
  if (bestMissing == 0) return 0;
  const bool cjk = HasCjk(text);
  for (int family = 1; family < kFamilies; ++family) {
    if (g_files.path[family][0].empty() || g_files.path[family][0] == g_files.path[0][0]) continue;
    if (family == 2 && !cjk) continue;
    TTF_Font* g = GetFont(px, bold, 0, family);
    if (!g) continue;
    const int m = Missing(g, text);
    if (m < bestMissing) {
      best = family;
      bestMissing = m;
      if (m == 0) break;
    }
  }
  return best;
}

void SplitLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

// A line split into runs of one face each: the text's face where it has the glyph, else the
// first other face that has it (an emoji inside a Chinese name comes from the symbol face).
struct Run {
  std::string text;
  int family = 0;
};
std::vector<Run> Runs(const std::string& line, int px, bool bold, int family) {
  std::vector<Run> out;
  TTF_Font* main = GetFont(px, bold, 0, family);
  for (size_t i = 0; i < line.size();) {
    const size_t start = i;
    const uint32_t cp = NextCodePoint(line, i);
    int fam = family;
    const bool joiner = cp == 0xFE0F || cp == 0xFE0E || cp == 0x200D;
    if (joiner && !out.empty()) {
      fam = out.back().family;  // a variation selector or joiner stays with what it follows
    } else if (main && !TTF_GlyphIsProvided32(main, cp)) {
      for (int f = 1; f < kFamilies; ++f) {
        if (f == family || g_files.path[f][0].empty() || g_files.path[f][0] == g_files.path[0][0]) continue;
        if (f == 2 && !(cp >= 0x1100 && cp < 0x1F000) && cp < 0x20000) continue;  // CJK face: CJK only
        TTF_Font* g = GetFont(px, bold, 0, f);
        if (g && TTF_GlyphIsProvided32(g, cp)) {
          fam = f;
          break;
        }
      }
    }
    if (out.empty() || out.back().family != fam) out.push_back(Run{{}, fam});
    out.back().text.append(line, start, i - start);
  }
  return out;
}

int LineWidth(const std::string& line, int px, bool bold, int family) {
  int total = 0;
  for (const Run& r : Runs(line, px, bold, family)) {
    TTF_Font* f = GetFont(px, bold, 0, r.family);
    int w = 0, h = 0;
    if (f && TTF_SizeUTF8(f, r.text.c_str(), &w, &h) == 0) total += w;
  }
  return total;
}

// Layout of a text in whole pixels at an integer font size.
struct Layout {
  std::vector<std::string> lines;
  std::vector<int> widths;
  int maxWidth = 0;
  int lineHeight = 0;   // height of one line's glyph box
  int advance = 0;      // distance between line tops
  int outline = 0;
  int width() const { return maxWidth + 2 * outline; }
  int height() const {
    int n = int(lines.size());
    return n == 0 ? 0 : lineHeight + (n - 1) * advance + 2 * outline;
  }
};

bool MakeLayout(const std::string& text, int px, bool bold, int outline, float spacing,
                Layout& out, int family) {
  TTF_Font* f = GetFont(px, bold, 0, family);
  if (!f) return false;
  SplitLines(text, out.lines);
  out.widths.assign(out.lines.size(), 0);
  out.maxWidth = 0;
  for (size_t i = 0; i < out.lines.size(); ++i) {
    int w = 0, h = 0;
    if (!out.lines[i].empty()) w = LineWidth(out.lines[i], px, bold, family);
    (void)h;
    out.widths[i] = w;
    out.maxWidth = std::max(out.maxWidth, w);
  }
  out.lineHeight = TTF_FontHeight(f);
  out.advance = std::max(0, int(std::lround(float(TTF_FontLineSkip(f)) * spacing)));
  out.outline = outline;
  return true;
}

uint32_t Pack(const glm::vec4& c) {
  auto b = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return b(c.r) << 24 | b(c.g) << 16 | b(c.b) << 8 | b(c.a);
}

struct CacheKey {
  std::string text;
  int px = 0, outlinePx = 0, lineAlign = 0, spacing = 0;
  bool bold = false;
  uint32_t fill = 0, outline = 0;
  bool operator==(const CacheKey& o) const {
    return px == o.px && outlinePx == o.outlinePx && lineAlign == o.lineAlign &&
           spacing == o.spacing && bold == o.bold && fill == o.fill && outline == o.outline &&
           text == o.text;
  }
};
struct CacheKeyHash {
  size_t operator()(const CacheKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(size_t(k.px));
    mix(size_t(k.outlinePx));
    mix(size_t(k.lineAlign + 2));
    mix(size_t(k.spacing));
    mix(size_t(k.bold));
    mix(size_t(k.fill));
    mix(size_t(k.outline));
    return h;
  }
};

using CacheList = std::list<std::pair<CacheKey, SpritePtr>>;
CacheList g_lru;  // most recently used first
std::unordered_map<CacheKey, CacheList::iterator, CacheKeyHash> g_index;
size_t g_cacheBytes = 0;

size_t BytesOf(const SpritePtr& s) { return s ? s->rgba.size() : 0; }

void TrimCache() {
  while (!g_lru.empty() && (g_lru.size() > kCacheEntries || g_cacheBytes > kCacheBytes)) {
    auto& back = g_lru.back();
    g_cacheBytes -= BytesOf(back.second);
    g_index.erase(back.first);
    g_lru.pop_back();
  }
}

// Max-combines the alpha coverage of a rendered surface into `mask` at (x0, y0).
void BlitCoverage(SDL_Surface* s, std::vector<uint8_t>& mask, int W, int H, int x0, int y0) {
  if (!s) return;
  if (s->format->BytesPerPixel != 4 || s->format->Amask == 0) {
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    if (!c) return;
    BlitCoverage(c, mask, W, H, x0, y0);
    SDL_FreeSurface(c);
    return;
  }
  bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0;
  const uint32_t amask = s->format->Amask;
  const int ashift = s->format->Ashift;
  for (int y = 0; y < s->h; ++y) {
    int ty = y0 + y;
    if (ty < 0 || ty >= H) continue;
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      int tx = x0 + x;
      if (tx < 0 || tx >= W) continue;
      uint8_t a = uint8_t((row[x] & amask) >> ashift);
      uint8_t& m = mask[size_t(ty) * size_t(W) + size_t(tx)];
      m = std::max(m, a);
    }
  }
  if (locked) SDL_UnlockSurface(s);
}

SpritePtr Rasterize(const std::string& text, int px, const TextStyle& st) {
  Layout lay;
  const int family = FamilyFor(text, px, st.bold);
  if (!MakeLayout(text, px, st.bold, st.outlinePx, st.lineSpacing, lay, family)) return nullptr;
  const int W = std::max(1, lay.width());
  const int H = std::max(1, lay.height());
  std::vector<uint8_t> fillMask(size_t(W) * size_t(H), 0);
  std::vector<uint8_t> outlineMask;
  TTF_Font* f = GetFont(px, st.bold, 0, family);
  TTF_Font* of = st.outlinePx > 0 ? GetFont(px, st.bold, st.outlinePx, family) : nullptr;
  if (of) outlineMask.assign(fillMask.size(), 0);
  const SDL_Color white{255, 255, 255, 255};
  for (size_t i = 0; i < lay.lines.size(); ++i) {
    if (lay.lines[i].empty()) continue;
    int lw = lay.widths[i];
    int x = st.lineAlign < 0 ? 0 : st.lineAlign > 0 ? lay.maxWidth - lw : (lay.maxWidth - lw) / 2;
    int y = int(i) * lay.advance;
    // Each run in its own face, on the line's baseline.
    int rx = x;
    for (const Run& r : Runs(lay.lines[i], px, st.bold, family)) {
      TTF_Font* rf = GetFont(px, st.bold, 0, r.family);
      if (!rf) continue;
      const int dy = TTF_FontAscent(f) - TTF_FontAscent(rf);
      if (SDL_Surface* s = TTF_RenderUTF8_Blended(rf, r.text.c_str(), white)) {
        BlitCoverage(s, fillMask, W, H, rx + lay.outline, y + dy + lay.outline);
        SDL_FreeSurface(s);
      }
      if (of) {
        TTF_Font* rof = GetFont(px, st.bold, st.outlinePx, r.family);
        if (SDL_Surface* s = rof ? TTF_RenderUTF8_Blended(rof, r.text.c_str(), white) : nullptr) {
          BlitCoverage(s, outlineMask, W, H, rx, y + dy);
          SDL_FreeSurface(s);
        }
      }
      int w = 0, h = 0;
      if (TTF_SizeUTF8(rf, r.text.c_str(), &w, &h) == 0) rx += w;
    }
  }
  auto sprite = std::make_shared<Sprite>();
  sprite->name = "text:" + text.substr(0, 32);
  sprite->width = W;
  sprite->height = H;
  sprite->rgba.assign(size_t(W) * size_t(H) * 4, 0);
  const glm::vec4 fc = glm::clamp(st.fill, 0.0f, 1.0f);
  const glm::vec4 oc = glm::clamp(st.outlineColor, 0.0f, 1.0f);
  for (size_t p = 0; p < fillMask.size(); ++p) {
    float af = float(fillMask[p]) / 255.0f * fc.a;
    float ao = of ? float(outlineMask[p]) / 255.0f * oc.a : 0.0f;
    float a = af + ao * (1.0f - af);  // glyphs over their outline
    if (a <= 0.0f) continue;
    glm::vec3 rgb = (glm::vec3(fc) * af + glm::vec3(oc) * ao * (1.0f - af)) / a;
    uint8_t* d = &sprite->rgba[p * 4];
    d[0] = uint8_t(std::lround(rgb.r * 255.0f));
    d[1] = uint8_t(std::lround(rgb.g * 255.0f));
    d[2] = uint8_t(std::lround(rgb.b * 255.0f));
    d[3] = uint8_t(std::lround(a * 255.0f));
  }
  return sprite;
}

}  // namespace

glm::vec2 Measure(const std::string& text, const TextStyle& style) {
  if (!(style.pixelSize > 0.0f)) return glm::vec2(0.0f);
  // Fonts open at whole pixel sizes; a fractional size scales the measure of the nearest one.
  int px = std::clamp(int(std::lround(style.pixelSize)), 1, kMaxPixelSize);
  std::lock_guard<std::mutex> lock(g_mutex);
  int outline = style.outlineColor.a > 0.0f ? std::clamp(style.outlinePx, 0, kMaxPixelSize) : 0;
  Layout lay;
  if (!MakeLayout(text, px, style.bold, outline, style.lineSpacing, lay, FamilyFor(text, px, style.bold)))
    return glm::vec2(0.0f);
  // The outline does not grow with the font size: scale the glyph part only.
  float k = style.pixelSize / float(px);
  glm::vec2 glyphs(float(lay.maxWidth), float(lay.height() - 2 * lay.outline));
  glm::vec2 size = glyphs * k + glm::vec2(float(2 * lay.outline));
  if (text.empty()) size.x = 0.0f;  // an empty text is one empty line: no width, a line high
  return size;
}

glm::vec2 Measure(const std::string& text, float pixelSize, bool bold) {
  TextStyle st;
  st.pixelSize = pixelSize;
  st.bold = bold;
  return Measure(text, st);
}

SpritePtr Render(const std::string& text, const TextStyle& style) {
  if (text.empty() || !(style.pixelSize > 0.0f)) return nullptr;
  CacheKey key;
  key.text = text;
  key.px = std::clamp(int(std::lround(style.pixelSize)), 1, kMaxPixelSize);
  key.outlinePx = style.outlineColor.a > 0.0f ? std::clamp(style.outlinePx, 0, kMaxPixelSize) : 0;
  key.lineAlign = style.lineAlign < 0 ? -1 : style.lineAlign > 0 ? 1 : 0;
  key.spacing = int(std::lround(style.lineSpacing * 1000.0f));
  key.bold = style.bold;
  key.fill = Pack(style.fill);
  key.outline = key.outlinePx > 0 ? Pack(style.outlineColor) : 0;

  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_index.find(key);
  if (it != g_index.end()) {
    g_lru.splice(g_lru.begin(), g_lru, it->second);
    return it->second->second;
  }
  TextStyle st = style;
  st.outlinePx = key.outlinePx;
  st.lineAlign = key.lineAlign;
  SpritePtr sprite = Rasterize(text, key.px, st);
  if (!sprite) return nullptr;
  g_lru.emplace_front(key, sprite);
  g_index.emplace(std::move(key), g_lru.begin());
  g_cacheBytes += BytesOf(sprite);
  TrimCache();
  return sprite;
}

SpritePtr Render(const std::string& text, int pixelSize, bool bold, glm::vec4 outlineColor,
                 int outlinePx) {
  TextStyle st;
  st.pixelSize = float(pixelSize);
  st.bold = bold;
  st.outlineColor = outlineColor;
  st.outlinePx = outlinePx;
  return Render(text, st);
}

size_t CachedCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lru.size();
}

void ClearCache() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_index.clear();
  g_lru.clear();
  g_cacheBytes = 0;
}

const std::string& FontPath(bool bold) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ResolveFiles();
  return g_files.path[0][bold ? 1 : 0];
}

const std::string& FallbackFontPath(bool bold) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ResolveFiles();
  return g_files.path[1][bold ? 1 : 0];
}

}  // namespace eng::font
