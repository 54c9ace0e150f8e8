// The game's font: Comfortaa (a rounded display face, fonts-comfortaa) through SDL2_ttf, with
// DejaVu Sans (fonts-dejavu-core) for texts holding a glyph Comfortaa lacks and Noto Sans CJK
// (fonts-noto-cjk) for names in Chinese, Japanese or Korean, and emoji in colour from Noto
// Color Emoji (fonts-noto-color-emoji, colour bitmaps at one size, read with FreeType, shaped
// with HarfBuzz so that flags and joined sequences become one picture, and scaled to the text's
// size), or Symbola (fonts-symbola, monochrome) where the colour face is missing; opened once
// per pixel size, measuring and rasterizing texts into sprites, with a bounded cache of
// rasterized texts (score texts change all game long, so the least recently used pictures are
// dropped). Needs no display.
#include "engine/gui/font.h"

#include <SDL_ttf.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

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
// names in Chinese, Japanese and Korean (fonts-noto-cjk), [3] Symbola for emoji where the colour
// face is missing (fonts-symbola: monochrome outlines, so they take the text's fill and outline
// like any glyph). A missing family is left empty; a missing display face makes the fallback
// the only one. A face is opened the first time a text needs it, so the large CJK face costs no
// memory until a name in those scripts shows.
constexpr int kFamilies = 4;
// The family of a run of emoji drawn in colour (not one of SDL_ttf's faces: see ColourFace).
constexpr int kColourEmoji = kFamilies;
struct FontFiles {
  bool resolved = false;
  std::string path[kFamilies][2];          // [family][regular, bold]
  bool syntheticBold[kFamilies] = {false, false, false, false};  // no bold file: the regular one with the bold style
};
FontFiles g_files;
bool g_ttfReady = false;
bool g_ttfFailed = false;
bool g_loggedMissing = false;
// Open faces by (px, bold, outline px, family), each with its last use. Every open face holds
// its own FreeType face, HarfBuzz tables and glyph cache (a hundred KB for the display face,
// far more for the CJK one), and a game asks for some thirty sizes over a few minutes (pop-ins,
// popups, the leaderboard): only the faces used last stay open (see TrimFonts).
struct OpenFont {
  TTF_Font* font = nullptr;  // nullptr: opening failed (remembered, so it is logged once)
  uint64_t lastUse = 0;
};
std::map<std::tuple<int, bool, int, int>, OpenFont> g_fonts;
uint64_t g_fontClock = 0;
constexpr size_t kOpenFonts = 12;

// Emoji in colour: Noto Color Emoji holds colour bitmaps at one size (109 pixels an em), which
// SDL_ttf would draw at that size only. FreeType reads them (FT_LOAD_COLOR: premultiplied BGRA),
// HarfBuzz shapes a run of emoji (a flag's two letters, a family joined with U+200D and a skin
// tone become one picture), and the pictures are scaled to the text's size here. Opened the
// first time a text holds an emoji, so a game whose names have none never reads the file.
struct ColourFace {
  bool tried = false;    // opening was attempted (once; a failure is logged once)
  bool enabled = true;   // SetColourEmoji
  std::string path;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  float ppem = 0.0f;     // the strike's pixels per em
  float ascent = 0.0f;   // the strike's ascent and descent in pixels (descent below zero)
  float descent = 0.0f;
  void Close() {
    if (hb) hb_font_destroy(hb);
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
    hb = nullptr;
    face = nullptr;
    lib = nullptr;
  }
};
ColourFace g_colour;

// Closes the fonts at exit (declared after the map, so it runs while the map is still there).
struct Shutdown {
  ~Shutdown() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [key, f] : g_fonts)
      if (f.font) TTF_CloseFont(f.font);
    g_fonts.clear();
    g_colour.Close();
    g_colour.tried = true;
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
  {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* d : {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/noto", "/usr/share/fonts/TTF",
                          "/usr/local/share/fonts"})
      if (g_colour.path.empty() && fs::exists(fs::path(d) / "NotoColorEmoji.ttf", ec))
        g_colour.path = (fs::path(d) / "NotoColorEmoji.ttf").string();
  }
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
  if (it != g_fonts.end()) {
    it->second.lastUse = ++g_fontClock;
    return it->second.font;
  }
  TTF_Font* f = TTF_OpenFont(path.c_str(), px);
  if (!f) {
    log::Error("font: cannot open ", path, " at ", px, " px: ", TTF_GetError());
  } else {
    if (bold && g_files.syntheticBold[family]) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
    if (outline > 0) TTF_SetFontOutline(f, outline);
  }
  g_fonts[key] = OpenFont{f, ++g_fontClock};  // a failure is remembered too, so it is logged once
  return f;
}

// Closes the faces used longest ago while more than kOpenFonts are open. Called at the start of
// a measure or a rasterization, before it takes any face, so none it uses is closed under it.
void TrimFonts() {
  size_t open = 0;
  for (auto& [key, f] : g_fonts) open += f.font ? 1 : 0;
  while (open > kOpenFonts) {
    auto oldest = g_fonts.end();
    for (auto it = g_fonts.begin(); it != g_fonts.end(); ++it)
      if (it->second.font && (oldest == g_fonts.end() || it->second.lastUse < oldest->second.lastUse)) oldest = it;
    TTF_CloseFont(oldest->second.font);
    g_fonts.erase(oldest);
    --open;
  }
}

// The colour face, opened on first use; false when it is missing, disabled or unreadable.
bool EnsureColour() {
  if (!g_colour.enabled) return false;
  if (g_colour.tried) return g_colour.hb != nullptr;
  g_colour.tried = true;
  ResolveFiles();
  if (g_colour.path.empty()) return false;
  auto fail = [](const char* what, int err) {
    log::Warn("font: colour emoji unavailable (", what, " ", g_colour.path, ": FreeType error ", err,
              "); emoji are drawn in one colour");
    g_colour.Close();
    return false;
  };
  if (int e = FT_Init_FreeType(&g_colour.lib)) return fail("FreeType init for", e);
  if (int e = FT_New_Face(g_colour.lib, g_colour.path.c_str(), 0, &g_colour.face)) return fail("cannot open", e);
  FT_Face f = g_colour.face;
  if (f->num_fixed_sizes > 0) {
    // The largest strike: the pictures are only ever scaled down from it.
    int best = 0;
    for (int i = 1; i < f->num_fixed_sizes; ++i)
      if (f->available_sizes[i].y_ppem > f->available_sizes[best].y_ppem) best = i;
    if (int e = FT_Select_Size(f, best)) return fail("no size in", e);
  } else if (int e = FT_Set_Pixel_Sizes(f, 0, 128)) {
    return fail("cannot size", e);
  }
  g_colour.ppem = float(f->size->metrics.y_ppem);
  g_colour.ascent = float(f->size->metrics.ascender) / 64.0f;
  g_colour.descent = float(f->size->metrics.descender) / 64.0f;
  if (!(g_colour.ppem > 0.0f) || !(g_colour.ascent - g_colour.descent > 0.0f)) return fail("no metrics in", 0);
  g_colour.hb = hb_ft_font_create_referenced(f);
  if (!g_colour.hb) return fail("cannot shape with", 0);
  hb_ft_font_set_load_flags(g_colour.hb, FT_LOAD_COLOR);
  log::Info("font: colour emoji from ", g_colour.path, " (", int(g_colour.ppem), " px strike)");
  return true;
}

bool ColourHas(uint32_t cp) { return EnsureColour() && FT_Get_Char_Index(g_colour.face, cp) != 0; }

// Code points that are emoji when a colour face has them: the pictographic planes, the
// miscellaneous symbols and dingbats, the technical and arrow-like symbols that emoji use, and
// a few ideographic ones (a text arrow such as U+2192 is not among them: it stays a letter).
bool EmojiCandidate(uint32_t cp) {
  return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2B00 && cp <= 0x2BFF) ||
         (cp >= 0x2300 && cp <= 0x23FF) || cp == 0x3030 || cp == 0x303D || cp == 0x3297 || cp == 0x3299;
}
// Code points that belong to the emoji before them: variation selectors, the joiner, the keycap,
// skin tones and the tags of subdivision flags.
bool EmojiJoiner(uint32_t cp) {
  return cp == 0xFE0F || cp == 0xFE0E || cp == 0x200D || cp == 0x20E3 || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
         (cp >= 0xE0020 && cp <= 0xE007F);
}

// The scale from the colour face's strike to a text at `px` whose line is `lineHeight` tall:
// an em of the text, or less where the emoji's box would be taller than the line.
float ColourScale(int px, int lineHeight) {
  float k = float(px) / g_colour.ppem;
  const float box = g_colour.ascent - g_colour.descent;
  if (lineHeight > 0 && box * k > float(lineHeight)) k = float(lineHeight) / box;
  return k;
}

// One shaped glyph of a colour run: its glyph index and pen position in strike pixels.
struct ShapedGlyph {
  uint32_t glyph = 0;
  float x = 0.0f, y = 0.0f;
};
// Shapes a run of emoji; returns its advance in strike pixels.
float ShapeColour(const std::string& text, std::vector<ShapedGlyph>* out) {
  if (!g_colour.hb) return 0.0f;
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(g_colour.hb, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  float pen = 0.0f;
  for (unsigned i = 0; i < n; ++i) {
    if (out) out->push_back({info[i].codepoint, pen + float(pos[i].x_offset) / 64.0f, float(pos[i].y_offset) / 64.0f});
    pen += float(pos[i].x_advance) / 64.0f;
  }
  hb_buffer_destroy(buf);
  return pen;
}

// A text's colour layer: premultiplied RGBA in floats, and the coverage its outline follows.
struct ColourLayer {
  int w = 0, h = 0;
  std::vector<float> rgba;
  std::vector<uint8_t> alpha;
  void Ensure(int W, int H) {
    if (!rgba.empty()) return;
    w = W;
    h = H;
    rgba.assign(size_t(W) * size_t(H) * 4, 0.0f);
    alpha.assign(size_t(W) * size_t(H), 0);
  }
};

// Draws a premultiplied BGRA bitmap scaled by `k` with its top-left corner at (left, top) over
// the layer, each target pixel the average of the source area it covers.
void DrawScaledBgra(const FT_Bitmap& bm, float left, float top, float k, ColourLayer& L) {
  const int bw = int(bm.width), bh = int(bm.rows);
  if (bw <= 0 || bh <= 0 || !(k > 0.0f)) return;
  const int x0 = std::max(0, int(std::floor(left))), x1 = std::min(L.w, int(std::ceil(left + float(bw) * k)));
  const int y0 = std::max(0, int(std::floor(top))), y1 = std::min(L.h, int(std::ceil(top + float(bh) * k)));
  const float inv = 1.0f / k;
  const float norm = k * k;  // one target pixel covers 1/k^2 source pixels
  for (int ty = y0; ty < y1; ++ty) {
    const float sy0 = (float(ty) - top) * inv, sy1 = sy0 + inv;
    const int ry0 = std::max(0, int(std::floor(sy0))), ry1 = std::min(bh, int(std::ceil(sy1)));
    for (int tx = x0; tx < x1; ++tx) {
      const float sx0 = (float(tx) - left) * inv, sx1 = sx0 + inv;
      const int rx0 = std::max(0, int(std::floor(sx0))), rx1 = std::min(bw, int(std::ceil(sx1)));
      float acc[4] = {0, 0, 0, 0};
      for (int sy = ry0; sy < ry1; ++sy) {
        const float wy = std::min(sy1, float(sy + 1)) - std::max(sy0, float(sy));
        if (wy <= 0.0f) continue;
        const uint8_t* row = bm.buffer + ptrdiff_t(sy) * bm.pitch;
        for (int sx = rx0; sx < rx1; ++sx) {
          const float wgt = wy * (std::min(sx1, float(sx + 1)) - std::max(sx0, float(sx)));
          if (wgt <= 0.0f) continue;
          const uint8_t* p = row + sx * 4;  // B, G, R, A premultiplied
          acc[0] += wgt * float(p[2]);
          acc[1] += wgt * float(p[1]);
          acc[2] += wgt * float(p[0]);
          acc[3] += wgt * float(p[3]);
        }
      }
      const float a = std::min(1.0f, acc[3] * norm / 255.0f);
      if (a <= 0.0f) continue;
      float* d = &L.rgba[(size_t(ty) * size_t(L.w) + size_t(tx)) * 4];
      for (int c = 0; c < 3; ++c) d[c] = std::min(1.0f, acc[c] * norm / 255.0f) + d[c] * (1.0f - a);
      d[3] = a + d[3] * (1.0f - a);
      uint8_t& m = L.alpha[size_t(ty) * size_t(L.w) + size_t(tx)];
      m = std::max(m, uint8_t(std::lround(d[3] * 255.0f)));
    }
  }
}

// Draws a run of emoji with its pen at x and its baseline at `baseline` (pixels of the picture).
void DrawColourRun(const std::string& text, float x, float baseline, float k, ColourLayer& L) {
  std::vector<ShapedGlyph> glyphs;
  ShapeColour(text, &glyphs);
  for (const ShapedGlyph& g : glyphs) {
    if (FT_Load_Glyph(g_colour.face, g.glyph, FT_LOAD_COLOR) != 0) continue;
    const FT_GlyphSlot slot = g_colour.face->glyph;
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) {
      if (slot->format == FT_GLYPH_FORMAT_OUTLINE && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
      if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) continue;  // a colour face's glyphs are colour
    }
    DrawScaledBgra(slot->bitmap, x + (g.x + float(slot->bitmap_left)) * k,
                   baseline - (g.y + float(slot->bitmap_top)) * k, k, L);
  }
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
    if (cp == '\n' || cp == '\r' || cp == ' ' || EmojiJoiner(cp)) continue;
    if (EmojiCandidate(cp) && ColourHas(cp)) continue;  // drawn in colour, whatever the face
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
// first other face that has it (an emoji inside a Chinese name comes from the symbol face), and
// emoji from the colour face when there is one (with what joins them: variation selectors,
// skin tones, and what follows a joiner).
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
    const bool joiner = EmojiJoiner(cp);
    const bool afterJoiner = !out.empty() && out.back().family == kColourEmoji && out.back().text.size() >= 3 &&
                             out.back().text.compare(out.back().text.size() - 3, 3, "\u200D") == 0;
    // An emoji the text's face has as a letter (a heart, a sun) is still a colour emoji when
    // U+FE0F asks for that.
    size_t peek = i;
    const bool askedEmoji = i < line.size() && NextCodePoint(line, peek) == 0xFE0F;
    if (joiner && !out.empty()) {
      fam = out.back().family;  // a variation selector or joiner stays with what it follows
    } else if (afterJoiner && ColourHas(cp)) {
      fam = kColourEmoji;  // a joined sequence is one picture
    } else if (EmojiCandidate(cp) && (askedEmoji || !main || !TTF_GlyphIsProvided32(main, cp)) && ColourHas(cp)) {
      fam = kColourEmoji;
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

// The width of one run in pixels (`main`: the line's face, whose height bounds an emoji's).
int RunWidth(const Run& r, int px, bool bold, TTF_Font* main) {
  if (r.family == kColourEmoji)
    return int(std::lround(ShapeColour(r.text, nullptr) * ColourScale(px, main ? TTF_FontHeight(main) : px)));
  TTF_Font* f = GetFont(px, bold, 0, r.family);
  int w = 0, h = 0;
  if (f && TTF_SizeUTF8(f, r.text.c_str(), &w, &h) == 0) return w;
  return 0;
}

int LineWidth(const std::string& line, int px, bool bold, int family) {
  int total = 0;
  TTF_Font* main = GetFont(px, bold, 0, family);
  for (const Run& r : Runs(line, px, bold, family)) total += RunWidth(r, px, bold, main);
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
  ColourLayer colour;  // made when a run of emoji is drawn in colour
  for (size_t i = 0; i < lay.lines.size(); ++i) {
    if (lay.lines[i].empty()) continue;
    int lw = lay.widths[i];
    int x = st.lineAlign < 0 ? 0 : st.lineAlign > 0 ? lay.maxWidth - lw : (lay.maxWidth - lw) / 2;
    int y = int(i) * lay.advance;
    // Each run in its own face, on the line's baseline.
    int rx = x;
    for (const Run& r : Runs(lay.lines[i], px, st.bold, family)) {
      if (r.family == kColourEmoji) {
        colour.Ensure(W, H);
        const float k = ColourScale(px, TTF_FontHeight(f));
        DrawColourRun(r.text, float(rx + lay.outline), float(y + lay.outline + TTF_FontAscent(f)), k, colour);
        rx += RunWidth(r, px, st.bold, f);
        continue;
      }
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
      rx += RunWidth(r, px, st.bold, f);
    }
  }
  // The emoji's outline: their coverage grown by the outline's width (a disc).
  if (of && !colour.alpha.empty()) {
    const int R = st.outlinePx;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t a = colour.alpha[size_t(y) * size_t(W) + size_t(x)];
        if (a == 0) continue;
        for (int dy = -R; dy <= R; ++dy) {
          const int yy = y + dy;
          if (yy < 0 || yy >= H) continue;
          for (int dx = -R; dx <= R; ++dx) {
            const int xx = x + dx;
            if (xx < 0 || xx >= W || dx * dx + dy * dy > R * R + R) continue;
            uint8_t& m = outlineMask[size_t(yy) * size_t(W) + size_t(xx)];
            m = std::max(m, a);
          }
        }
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
    glm::vec3 pre = glm::vec3(fc) * af + glm::vec3(oc) * ao * (1.0f - af);
    if (!colour.rgba.empty()) {
      // Emoji keep their own colours (the fill's alpha still fades them), over the outline.
      const float* e = &colour.rgba[p * 4];
      const float ea = e[3] * fc.a;
      pre = glm::vec3(e[0], e[1], e[2]) * fc.a + pre * (1.0f - ea);
      a = ea + a * (1.0f - ea);
    }
    if (a <= 0.0f) continue;
    glm::vec3 rgb = glm::clamp(pre / a, 0.0f, 1.0f);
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
  TrimFonts();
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
  TrimFonts();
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

size_t OpenFaceCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  size_t n = 0;
  for (auto& [key, f] : g_fonts) n += f.font ? 1 : 0;
  return n;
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

bool HasColourGlyphs(const std::string& text) {
  bool any = false;
  for (size_t i = 0; i < text.size() && !any;) {
    if (static_cast<unsigned char>(text[i]) < 0xE2) {  // below U+2000: no emoji
      ++i;
      continue;
    }
    const uint32_t cp = NextCodePoint(text, i);
    any = EmojiCandidate(cp) || cp == 0xFE0F;
  }
  if (!any) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  ResolveFiles();
  return g_colour.enabled && !g_colour.path.empty() && !(g_colour.tried && !g_colour.hb);
}

void SetColourEmoji(bool on) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_colour.enabled = on;
    if (!on) {
      g_colour.Close();  // given back; opened again by the next text that needs it
      g_colour.tried = false;
    }
  }
  ClearCache();
}

bool ColourEmojiLoaded() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_colour.face != nullptr;
}

const std::string& ColourEmojiPath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  ResolveFiles();
  return g_colour.path;
}

const std::string& FallbackFontPath(bool bold) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ResolveFiles();
  return g_files.path[1][bold ? 1 : 0];
}

}  // namespace eng::font
