// Procedural art: each picture is drawn with cairo into a premultiplied ARGB surface, then
// turned into a straight-alpha RGBA sprite. Icons share one look: a white (or coloured) glyph
// with a dark rounded outline and a soft drop shadow, so they read on any button colour.
#include "content/art.h"

#include <cairo/cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/log.h"

namespace content {
namespace {

// Draws the game's pictures in code, one function for each kind, and keeps every finished sprite
// for the life of the process. GetArt is the way in: its first call for a picture runs Draw, which
// picks the function, and later calls return the same stored sprite. A drawing function fills a
// Canvas and ends in ToSprite, which checks for cairo errors and converts the pixels. Glyphs are
// lists of Part that DrawParts paints in layers, while lettering goes through ChunkyText. The
// shape helpers only add to cairo's current path; the caller fills or strokes it.
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kFont = "Comfortaa";  // fonts-comfortaa; fontconfig falls back to DejaVu Sans

struct Rgb {
  double r, g, b;
};
// Takes 0xRRGGBB and gives each channel from 0 to 1: 0xFF7A1A becomes about 1.0, 0.478 and 0.102.
// Bits above the lowest 24 are ignored.
constexpr Rgb Hex(uint32_t v) {
  return Rgb{double((v >> 16) & 0xff) / 255.0, double((v >> 8) & 0xff) / 255.0, double(v & 0xff) / 255.0};
}
void SetColor(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }
// Blends linearly from a at t = 0 to b at t = 1; t is not clamped, so callers keep it in that
// range.
Rgb Mix(Rgb a, Rgb b, double t) { return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

const Rgb kWhite = Hex(0xFFFFFF);
const Rgb kInk = Hex(0x27305A);       // icon outlines: a deep navy, softer than black
const Rgb kOffGlyph = Hex(0xC7CDDB);  // "off" icons are greyed
const Rgb kSlash = Hex(0xF0433F);

// The radius is cut to half the shorter side, so the corner arcs cannot overlap. Cairo joins one
// arc to the next with a straight line, which makes the sides. The new sub-path keeps a line from
// being drawn from whatever point came before.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A unit circle drawn under a stretched transform. Cairo stores path points already transformed,
// so restoring the transform before the caller strokes keeps the line equally thick all round.
// Neither radius may be zero, because cairo rejects a scale that cannot be inverted.
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry, double angleRad = 0.0) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angleRad);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
}

// The first point is a move, so the polygon starts a sub-path of its own and can be added after
// another shape.
void Polygon(cairo_t* cr, std::initializer_list<std::array<double, 2>> pts) {
  bool first = true;
  for (auto& p : pts) {
    if (first)
      cairo_move_to(cr, p[0], p[1]);
    else
      cairo_line_to(cr, p[0], p[1]);
    first = false;
  }
  cairo_close_path(cr);
}

// Places 2 * points corners at equal angles, outer and inner radius in turn: 5 points make 10
// corners 36 degrees apart. The default rotation puts the first tip straight up, as y grows
// downwards.
void Star(cairo_t* cr, double cx, double cy, double rOut, double rIn, int points, double rot = -kPi / 2) {
  for (int i = 0; i < points * 2; ++i) {
    double a = rot + i * kPi / points;
    double r = (i % 2 == 0) ? rOut : rIn;
    if (i == 0)
      cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    else
      cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(cr);
}

// ---- canvas and conversion ----

struct Canvas {
  // The canvas owns both handles and releases them in its destructor, so a drawing function can
  // return at any point.
  cairo_surface_t* surface;
  cairo_t* cr;
  int w, h;
  Canvas(int width, int height) : w(width), h(height) {
    // A new ARGB32 surface starts fully transparent, so what is not drawn stays see-through.
    // Creation errors are not checked here: cairo then returns an object in an error state, which
    // ToSprite finds.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // A copy would destroy the same cairo objects a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
};

// A small magenta square, so a failed drawing shows up on screen instead of crashing a screen.
eng::SpritePtr Placeholder(const char* name) {
  auto s = std::make_shared<eng::Sprite>();
  s->name = name;
  s->width = s->height = 8;
  s->rgba.assign(8 * 8 * 4, 255);
  // All bytes start at 255, so clearing the green one leaves opaque magenta.
  for (size_t i = 0; i < s->rgba.size(); i += 4) s->rgba[i + 1] = 0;
  return s;
}

// Unpremultiplies cairo's native-endian ARGB into RGBA bytes. Fully transparent pixels then
// borrow the colour of an opaque neighbour (two passes), so a renderer that filters
// straight-alpha textures does not pull a dark fringe into the edges.
eng::SpritePtr ToSprite(Canvas& c, const char* name) {
  // Cairo may hold back drawing, so it has to be flushed before the pixels are read directly.
  cairo_surface_flush(c.surface);
  // A cairo context keeps its first error and ignores later drawing, so this one check covers
  // everything drawn on the canvas.
  if (cairo_status(c.cr) != CAIRO_STATUS_SUCCESS || cairo_surface_status(c.surface) != CAIRO_STATUS_SUCCESS) {
    eng::log::Error("art: drawing '", name, "' failed: ", cairo_status_to_string(cairo_status(c.cr)));
    return Placeholder(name);
  }
  const unsigned char* data = cairo_image_surface_get_data(c.surface);
  // Rows may be padded, so they are stepped by cairo's stride and not by width * 4.
  const int stride = cairo_image_surface_get_stride(c.surface);
  auto s = std::make_shared<eng::Sprite>();
  s->name = name;
  s->width = c.w;
  s->height = c.h;
  s->rgba.resize(size_t(c.w) * size_t(c.h) * 4);
  for (int y = 0; y < c.h; ++y) {
    const unsigned char* row = data + size_t(y) * size_t(stride);
    for (int x = 0; x < c.w; ++x) {
      uint32_t p;
      // Read as one native integer, the pixel has alpha in its top 8 bits whatever the byte order
      // of the machine.
      std::memcpy(&p, row + size_t(x) * 4, 4);
      const uint32_t a = p >> 24;
      uint8_t* out = &s->rgba[(size_t(y) * size_t(c.w) + size_t(x)) * 4];
      // Without this case the division by alpha below would divide by zero.
      if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // Divides the colour by alpha with rounding: a stored 64 at alpha 128 gives (64 * 255 + 64)
      // / 128 = 128. The cap keeps a result above 255 from wrapping round in the byte.
      auto un = [a](uint32_t v) { return uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a)); };
      out[0] = un((p >> 16) & 0xff);
      out[1] = un((p >> 8) & 0xff);
      out[2] = un(p & 0xff);
      out[3] = uint8_t(a);
    }
  }
  // Colour bleed into the transparent border.
  std::vector<uint8_t> filled(size_t(c.w) * size_t(c.h));
  // Marks the pixels that have a colour to lend, which is any pixel not fully transparent.
  for (size_t i = 0; i < filled.size(); ++i) filled[i] = s->rgba[i * 4 + 3] != 0;
  for (int pass = 0; pass < 2; ++pass) {
    // Pixels coloured in this pass are noted in a copy, so they lend their colour only in the next
    // one. Otherwise a colour would run on along the scan direction. Each pass therefore widens
    // the border by one pixel.
    std::vector<uint8_t> next = filled;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const size_t i = size_t(y) * size_t(c.w) + size_t(x);
        if (filled[i]) continue;
        int sum[3] = {0, 0, 0}, n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= c.w || ny >= c.h) continue;
            const size_t j = size_t(ny) * size_t(c.w) + size_t(nx);
            if (!filled[j]) continue;
            for (int k = 0; k < 3; ++k) sum[k] += s->rgba[j * 4 + size_t(k)];
            ++n;
          }
        if (n == 0) continue;
        // Takes the plain average of the coloured neighbours. Alpha stays 0, so the picture itself
        // looks the same and only filtering sees the colour.
        for (int k = 0; k < 3; ++k) s->rgba[i * 4 + size_t(k)] = uint8_t(sum[k] / n);
        next[i] = 1;
      }
    filled.swap(next);
  }
  return s;
}

// ---- icon glyphs: filled or stroked parts, outlined and shadowed together ----

struct Part {
  // Called once for each layer the part appears in, up to three times, so it must add the same
  // path each time and leave the transform as it found it.
  std::function<void(cairo_t*)> path;
  bool stroke = false;  // a line of `width`, else a filled area
  double width = 0.0;
  std::function<void(cairo_t*)> paint;  // sets the fill source; empty = the glyph colour
  bool outlined = true;                 // false: a decoration drawn on top (highlights)
};

// Sizes are in canvas pixels. The fill colour applies only to parts that bring no paint of their
// own.
struct GlyphStyle {
  Rgb fill = kWhite;
  Rgb outline = kInk;
  double outlineWidth = 9.0;  // visible outline thickness outside the shape
  double shadowDy = 7.0;
  double shadowAlpha = 0.28;
};

// Finishes each layer for all parts before the next begins. If parts were outlined and filled one
// by one, the outline of a later part would cut across the fill of an earlier one.
void DrawParts(cairo_t* cr, const std::vector<Part>& parts, const GlyphStyle& st) {
  // Shadow, then outline: each part grown by the outline width, so only the union's rim shows.
  for (int layer = 0; layer < 2; ++layer) {
    cairo_save(cr);
    if (layer == 0) {
      cairo_translate(cr, 0, st.shadowDy);
      cairo_set_source_rgba(cr, 0, 0, 0.12, st.shadowAlpha);
    } else {
      SetColor(cr, st.outline);
    }
    for (const Part& p : parts) {
      if (!p.outlined) continue;
      cairo_new_path(cr);
      p.path(cr);
      if (p.stroke) {
        // A line grows on both sides: width 16 with outline 9 is stroked 34 wide, and the 16 drawn
        // over it later leaves 9 showing on each side.
        cairo_set_line_width(cr, p.width + 2 * st.outlineWidth);
        cairo_stroke(cr);
      } else {
        // A stroke is centred on the edge, so it needs twice the outline width; the inner half is
        // covered by the fill. The stroke has to preserve the path, as the fill uses it again.
        cairo_set_line_width(cr, 2 * st.outlineWidth);
        cairo_stroke_preserve(cr);
        cairo_fill(cr);
      }
    }
    cairo_restore(cr);
  }
  // The last layer follows the list, so a later part covers an earlier one. Saving and restoring
  // around each part keeps its paint and line width from reaching the next.
  for (const Part& p : parts) {
    cairo_save(cr);
    cairo_new_path(cr);
    p.path(cr);
    if (p.paint)
      p.paint(cr);
    else
      SetColor(cr, st.fill);
    if (p.stroke) {
      cairo_set_line_width(cr, p.width);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }
}

Part Fill(std::function<void(cairo_t*)> path) { return Part{std::move(path), false, 0.0, {}, true}; }
Part Line(double width, std::function<void(cairo_t*)> path) { return Part{std::move(path), true, width, {}, true}; }
// The colour is captured by value, because the returned function runs later, when the part is
// drawn.
std::function<void(cairo_t*)> Solid(Rgb c, double a = 1.0) {
  return [c, a](cairo_t* cr) { SetColor(cr, c, a); };
}

// The red slash of the "off" icons, from top left to bottom right.
Part Slash() {
  // The slash is an outlined part like the others. All outlines lie below all fills, so its dark
  // rim shows beside the glyph but not across it, while the red itself goes on top because
  // DrawIcon adds it last.
  Part p = Line(20, [](cairo_t* cr) {
    cairo_move_to(cr, 52, 52);
    cairo_line_to(cr, 204, 204);
  });
  p.paint = Solid(kSlash);
  return p;
}

// Two note heads, two stems and a beam overlap, and the shared outline layer makes them one shape.
// The right note is the left one moved 88 right and 22 up, and the beam rises by the same 22, so a
// change to one number needs the others too.
std::vector<Part> MusicParts() {
  return {
      Fill([](cairo_t* cr) { Ellipse(cr, 92, 182, 32, 24, -0.35); }),
      Fill([](cairo_t* cr) { Ellipse(cr, 180, 160, 32, 24, -0.35); }),
      Fill([](cairo_t* cr) { RoundedRect(cr, 108, 66, 16, 118, 4); }),
      Fill([](cairo_t* cr) { RoundedRect(cr, 196, 44, 16, 118, 4); }),
      Fill([](cairo_t* cr) { Polygon(cr, {{{108, 62}}, {{212, 40}}, {{212, 78}}, {{108, 100}}}); }),
  };
}

std::vector<Part> SpeakerParts() {
  return {
      Fill([](cairo_t* cr) {
        // The box and the cone overlap between x 74 and 86 within one path. Both run clockwise, so
        // cairo's default winding rule fills the overlap; if one ran the other way, the overlap
        // would become a hole.
        RoundedRect(cr, 40, 98, 46, 60, 8);
        Polygon(cr, {{{74, 100}}, {{130, 56}}, {{130, 200}}, {{74, 156}}});
      }),
      Line(16, [](cairo_t* cr) { cairo_arc(cr, 134, 128, 38, -kPi / 4, kPi / 4); }),
      Line(16, [](cairo_t* cr) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, 134, 128, 72, -kPi / 3.2, kPi / 3.2);
      }),
  };
}

// The flag only changes the colour of the screen and the button, which have their own paint. The
// grey body and the slash come from DrawIcon, so the caller passes the same flag to both.
std::vector<Part> PhoneParts(bool off) {
  std::vector<Part> parts = {
      Fill([](cairo_t* cr) { RoundedRect(cr, 90, 44, 76, 168, 16); }),
      Line(11, [](cairo_t* cr) {
        cairo_move_to(cr, 62, 84);
        cairo_line_to(cr, 44, 106);
        cairo_line_to(cr, 62, 128);
        cairo_line_to(cr, 44, 150);
        cairo_line_to(cr, 62, 172);
      }),
      Line(11, [](cairo_t* cr) {
        // The left zigzag mirrored about the centre line x = 128: each pair of x values adds up to
        // 256.
        cairo_move_to(cr, 194, 84);
        cairo_line_to(cr, 212, 106);
        cairo_line_to(cr, 194, 128);
        cairo_line_to(cr, 212, 150);
        cairo_line_to(cr, 194, 172);
      }),
  };
  // The screen and the home button, drawn on the phone body.
  Part screen = Fill([](cairo_t* cr) { RoundedRect(cr, 102, 62, 52, 112, 6); });
  screen.outlined = false;
  screen.paint = Solid(off ? Hex(0x9AA3B8) : Hex(0x7CC4FF));
  parts.push_back(screen);
  Part button = Fill([](cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 128, 192, 7, 0, 2 * kPi);
  });
  button.outlined = false;
  button.paint = Solid(off ? Hex(0x9AA3B8) : Hex(0x7CC4FF));
  parts.push_back(button);
  return parts;
}

// Takes the list by value because it may append the slash. Glyph coordinates are written for this
// 256 by 256 canvas.
eng::SpritePtr DrawIcon(const char* name, std::vector<Part> parts, bool off) {
  Canvas c(256, 256);
  GlyphStyle st;
  if (off) {
    st.fill = kOffGlyph;
    parts.push_back(Slash());
  }
  DrawParts(c.cr, parts, st);
  return ToSprite(c, name);
}

// ---- individual pictures ----

eng::SpritePtr DrawPause() {
  // The bars cover x 70 to 112 and 144 to 186, so the pair is centred on 128.
  return DrawIcon("pause",
                  {Fill([](cairo_t* cr) { RoundedRect(cr, 70, 52, 42, 152, 12); }),
                   Fill([](cairo_t* cr) { RoundedRect(cr, 144, 52, 42, 152, 12); })},
                  false);
}

// The sign of a button that plays a video: a screen with rounded corners and the play
// triangle punched out of it, white (tinted where it is used).
eng::SpritePtr DrawVideo() {
  Canvas c(256, 256);
  cairo_set_source_rgba(c.cr, 1, 1, 1, 1);
  RoundedRect(c.cr, 24, 52, 208, 152, 34);
  cairo_fill(c.cr);
  // This operator erases what lies under the shape, so the triangle becomes transparent instead of
  // being painted. Drawing is set back to normal afterwards.
  cairo_set_operator(c.cr, CAIRO_OPERATOR_CLEAR);
  Polygon(c.cr, {{{104.0, 88.0}}, {{104.0, 168.0}}, {{172.0, 128.0}}});
  cairo_fill(c.cr);
  cairo_set_operator(c.cr, CAIRO_OPERATOR_OVER);
  return ToSprite(c, "video");
}

eng::SpritePtr DrawGear() {
  auto gear = [](cairo_t* cr) {
    const int teeth = 8;
    const double rOut = 104, rIn = 80, cx = 128, cy = 128;
    // Each of the 8 teeth takes 45 degrees, with its top spanning 24.75 of them at radius 104. A
    // tooth ends at the angle and radius where the next one begins, so the rim closes without a
    // gap.
    for (int i = 0; i < teeth; ++i) {
      const double a = i * 2 * kPi / teeth;
      const double half = kPi / teeth;
      // Valley, flank up, tooth top, flank down: tooth tops a little narrower than the gaps.
      const double pts[4][2] = {{a - half, rIn}, {a - half * 0.55, rOut}, {a + half * 0.55, rOut}, {a + half, rIn}};
      for (int k = 0; k < 4; ++k) {
        const double x = cx + pts[k][1] * std::cos(pts[k][0]), y = cy + pts[k][1] * std::sin(pts[k][0]);
        if (i == 0 && k == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    // The outer rim runs one way round and this circle the other, so their windings cancel and the
    // middle stays empty. The outline layer strokes this edge as well and reaches 9 pixels into
    // the hole.
    cairo_arc_negative(cr, cx, cy, 34, 2 * kPi, 0);  // the hole (opposite winding)
    cairo_close_path(cr);
  };
  return DrawIcon("gear", {Fill(gear)}, false);
}

void HeartPath(cairo_t* cr, double cx, double top, double s) {
  // A heart of width 2*s*100 around cx; `top` is the dip between the lobes.
  cairo_move_to(cr, cx, top);
  // The curves meet at the widest points with control points straight above and below, so the
  // sides are smooth, while the dip and the tip stay sharp. The right half repeats the left in
  // reverse. With centre 128, top 70 and s 1.06 the heart spans x 22 to 234 and ends at y 229.
  cairo_curve_to(cr, cx - 20 * s, top - 44 * s, cx - 100 * s, top - 40 * s, cx - 100 * s, top + 24 * s);
  cairo_curve_to(cr, cx - 100 * s, top + 80 * s, cx - 30 * s, top + 120 * s, cx, top + 150 * s);
  cairo_curve_to(cr, cx + 30 * s, top + 120 * s, cx + 100 * s, top + 80 * s, cx + 100 * s, top + 24 * s);
  cairo_curve_to(cr, cx + 100 * s, top - 40 * s, cx + 20 * s, top - 44 * s, cx, top);
  cairo_close_path(cr);
}

eng::SpritePtr DrawHeart() {
  Canvas c(256, 256);
  GlyphStyle st;
  st.outline = Hex(0x8E1230);
  st.outlineWidth = 7;
  Part body = Fill([](cairo_t* cr) { HeartPath(cr, 128, 70, 1.06); });
  body.paint = [](cairo_t* cr) {
    // The inner circle lies up and to the left of the outer one, so the light seems to come from
    // there.
    cairo_pattern_t* g = cairo_pattern_create_radial(100, 90, 10, 128, 120, 140);
    cairo_pattern_add_color_stop_rgb(g, 0.0, 1.0, 0.45, 0.52);
    cairo_pattern_add_color_stop_rgb(g, 0.55, 0.93, 0.16, 0.26);
    cairo_pattern_add_color_stop_rgb(g, 1.0, 0.74, 0.06, 0.18);
    cairo_set_source(cr, g);
    // The context holds its own reference to the pattern once it is the source, so this gives up
    // only ours. The other gradients here are released in the same way.
    cairo_pattern_destroy(g);
  };
  Part gloss = Fill([](cairo_t* cr) { Ellipse(cr, 82, 88, 26, 15, -0.7); });
  gloss.outlined = false;
  gloss.paint = Solid(kWhite, 0.75);
  Part glint = Fill([](cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 64, 118, 7, 0, 2 * kPi);
  });
  glint.outlined = false;
  glint.paint = Solid(kWhite, 0.6);
  DrawParts(c.cr, {body, gloss, glint}, st);
  return ToSprite(c, "heart");
}

eng::SpritePtr DrawBomb() {
  Canvas c(256, 256);
  GlyphStyle st;
  st.outline = Hex(0x14141E);
  st.outlineWidth = 6;
  Part fuse = Line(13, [](cairo_t* cr) {
    cairo_move_to(cr, 176, 70);
    cairo_curve_to(cr, 186, 44, 206, 52, 212, 34);
  });
  fuse.paint = Solid(Hex(0xD9B07A));
  Part cap = Fill([](cairo_t* cr) {
    // Turning the cap needs a transform of its own. Restoring it leaves the finished path in place
    // but keeps the rotation from reaching what DrawParts does next.
    cairo_save(cr);
    cairo_translate(cr, 166, 84);
    cairo_rotate(cr, kPi / 4);
    RoundedRect(cr, -24, -16, 48, 32, 6);
    cairo_restore(cr);
  });
  cap.paint = Solid(Hex(0x6B7088));
  Part body = Fill([](cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 118, 152, 86, 0, 2 * kPi);
  });
  body.paint = [](cairo_t* cr) {
    cairo_pattern_t* g = cairo_pattern_create_radial(88, 118, 8, 118, 152, 100);
    cairo_pattern_add_color_stop_rgb(g, 0.0, 0.42, 0.44, 0.54);
    cairo_pattern_add_color_stop_rgb(g, 0.45, 0.17, 0.18, 0.24);
    cairo_pattern_add_color_stop_rgb(g, 1.0, 0.06, 0.06, 0.09);
    cairo_set_source(cr, g);
    cairo_pattern_destroy(g);
  };
  Part shine = Fill([](cairo_t* cr) { Ellipse(cr, 82, 114, 22, 13, -0.75); });
  shine.outlined = false;
  shine.paint = Solid(kWhite, 0.55);
  // The outer radius 33 around y 34 comes within a pixel of the canvas top. The spark fits because
  // it has no outline; a rim would be cut off.
  Part spark = Fill([](cairo_t* cr) { Star(cr, 214, 34, 33, 13, 8, 0.2); });
  spark.paint = Solid(Hex(0xFFB320));
  spark.outlined = false;
  Part sparkCore = Fill([](cairo_t* cr) { Star(cr, 214, 34, 17, 8, 6, 0.0); });
  sparkCore.paint = Solid(Hex(0xFFF4A0));
  sparkCore.outlined = false;
  // The order matters: the body hides the lower part of the cap, the cap hides the start of the
  // fuse, and the spark covers the end of the fuse.
  DrawParts(c.cr, {fuse, cap, body, shine, spark, sparkCore}, st);
  return ToSprite(c, "bomb");
}

struct MedalColors {
  // The first three colours shade the disc from its highlight to its edge. The dark one also gives
  // the ring, the star's edge and, darkened further, the outline.
  Rgb light, mid, dark, ribbonA, ribbonB;
};

eng::SpritePtr DrawMedal(const char* name, MedalColors mc) {
  Canvas c(256, 256);
  cairo_t* cr = c.cr;
  GlyphStyle st;
  st.outline = Mix(mc.dark, Hex(0x000000), 0.35);
  st.outlineWidth = 6;
  // The two ribbons mirror each other about x = 128 and cross. The right one lies on top, and the
  // disc, whose top is at y 78, hides their lower ends.
  Part left = Fill([](cairo_t* cr) { Polygon(cr, {{{62, 10}}, {{112, 10}}, {{150, 118}}, {{104, 130}}}); });
  left.paint = Solid(mc.ribbonA);
  Part right = Fill([](cairo_t* cr) { Polygon(cr, {{{144, 10}}, {{194, 10}}, {{152, 130}}, {{106, 118}}}); });
  right.paint = Solid(mc.ribbonB);
  Part disc = Fill([](cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 128, 160, 82, 0, 2 * kPi);
  });
  disc.paint = [mc](cairo_t* cr) {
    cairo_pattern_t* g = cairo_pattern_create_radial(100, 126, 6, 128, 160, 90);
    cairo_pattern_add_color_stop_rgb(g, 0.0, mc.light.r, mc.light.g, mc.light.b);
    cairo_pattern_add_color_stop_rgb(g, 0.6, mc.mid.r, mc.mid.g, mc.mid.b);
    cairo_pattern_add_color_stop_rgb(g, 1.0, mc.dark.r, mc.dark.g, mc.dark.b);
    cairo_set_source(cr, g);
    cairo_pattern_destroy(g);
  };
  Part ring = Line(6, [](cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 128, 160, 62, 0, 2 * kPi);
  });
  ring.outlined = false;
  ring.paint = Solid(mc.dark, 0.7);
  Part star = Fill([](cairo_t* cr) { Star(cr, 128, 162, 44, 19, 5); });
  star.outlined = false;
  star.paint = Solid(mc.light);
  // The same star is stroked after it was filled, so the line lies half inside and half outside
  // its edge.
  Part starEdge = Line(4, [](cairo_t* cr) { Star(cr, 128, 162, 44, 19, 5); });
  starEdge.outlined = false;
  starEdge.paint = Solid(mc.dark, 0.6);
  Part gloss = Fill([](cairo_t* cr) { Ellipse(cr, 92, 120, 18, 10, -0.8); });
  gloss.outlined = false;
  gloss.paint = Solid(kWhite, 0.7);
  DrawParts(cr, {left, right, disc, ring, star, starEdge, gloss}, st);
  return ToSprite(c, name);
}

eng::SpritePtr DrawAvatar() {
  Canvas c(256, 256);
  cairo_t* cr = c.cr;
  cairo_arc(cr, 128, 128, 122, 0, 2 * kPi);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 256);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.74, 0.85, 0.98);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.50, 0.68, 0.93);
  cairo_set_source(cr, g);
  cairo_pattern_destroy(g);
  // The circle's path is kept so that it can serve as the clip. The shoulders below are an ellipse
  // reaching past the canvas, and the clip cuts them to the disc.
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  SetColor(cr, kWhite, 0.95);
  cairo_arc(cr, 128, 104, 46, 0, 2 * kPi);
  cairo_fill(cr);
  Ellipse(cr, 128, 250, 92, 84);
  cairo_fill(cr);
  cairo_reset_clip(cr);
  cairo_arc(cr, 128, 128, 118, 0, 2 * kPi);
  cairo_set_line_width(cr, 8);
  SetColor(cr, kWhite);
  cairo_stroke(cr);
  return ToSprite(c, "avatar");
}

// Chunky text: a dark outer rim, a thick coloured outline, then the fill (a vertical gradient
// from `top` to `bottom`), with a soft shadow below. Returns nothing; draws at the current
// point's baseline `x, y`.
struct TextStyle {
  // The size and the two widths have no defaults, so a caller must set all three before drawing.
  double size;
  Rgb top = kWhite;
  Rgb bottom = Hex(0xFFF0C8);
  Rgb outline = Hex(0xFF7A1A);
  Rgb rim = Hex(0x7A2A00);
  double outlineWidth;  // visible coloured outline
  double rimWidth;      // visible dark rim outside it
};

void ChunkyText(cairo_t* cr, const std::string& text, double x, double baseline, const TextStyle& ts) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, ts.size);
  // Stroking or filling uses up the path, so the text is laid out again for each layer that starts
  // afresh.
  auto path = [&] {
    cairo_new_path(cr);
    cairo_move_to(cr, x, baseline);
    cairo_text_path(cr, text.c_str());
  };
  // Doubled because a stroke is centred on the letter's edge. For a digit it is 2 * (13 + 5) = 36;
  // the coloured stroke of 26 then covers all but the outer 5 pixels, which remain as the rim.
  const double outer = 2 * (ts.outlineWidth + ts.rimWidth);
  cairo_save(cr);
  cairo_translate(cr, 0, ts.size * 0.06);
  path();
  cairo_set_source_rgba(cr, 0, 0, 0.1, 0.3);
  cairo_set_line_width(cr, outer);
  cairo_stroke_preserve(cr);
  cairo_fill(cr);
  cairo_restore(cr);
  path();
  SetColor(cr, ts.rim);
  cairo_set_line_width(cr, outer);
  cairo_stroke(cr);
  path();
  SetColor(cr, ts.outline);
  cairo_set_line_width(cr, 2 * ts.outlineWidth);
  cairo_stroke_preserve(cr);
  double x1, y1, x2, y2;
  // Measures the letter shapes themselves, so the gradient runs from their real top to their real
  // bottom whatever the font or size.
  cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y1, 0, y2);
  cairo_pattern_add_color_stop_rgb(g, 0.0, ts.top.r, ts.top.g, ts.top.b);
  // The same colour at 0 and 0.55 keeps the upper half even; the fade starts only after that.
  cairo_pattern_add_color_stop_rgb(g, 0.55, ts.top.r, ts.top.g, ts.top.b);
  cairo_pattern_add_color_stop_rgb(g, 1.0, ts.bottom.r, ts.bottom.g, ts.bottom.b);
  cairo_set_source(cr, g);
  cairo_pattern_destroy(g);
  cairo_fill(cr);
}

// Sets the font on the context as well as measuring, and uses the same face and weight as
// ChunkyText, so the sizes fit what is drawn.
cairo_text_extents_t Extents(cairo_t* cr, const std::string& text, double size) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e;
}

eng::SpritePtr DrawDigit(int d) {
  Canvas c(224, 256);
  TextStyle ts;
  ts.size = 232;
  ts.outlineWidth = 13;
  ts.rimWidth = 5;
  const std::string text(1, char('0' + d));
  // Every digit shares the baseline of "0", so a number made of several sits level.
  const cairo_text_extents_t zero = Extents(c.cr, "0", ts.size);
  const cairo_text_extents_t e = Extents(c.cr, text, ts.size);
  // Centres the visible ink and not the advance box: ink starts x_bearing after the pen, so the
  // bearing is taken off.
  const double x = (c.w - e.width) / 2 - e.x_bearing;
  // The bearing is negative for ink above the baseline. If "0" were 160 high with a bearing of
  // -158, this would give 48 + 158 - 6.96 = 199.04, the last term raising the digit by about 7
  // pixels.
  const double baseline = (c.h - zero.height) / 2 - zero.y_bearing - ts.size * 0.03;
  ChunkyText(c.cr, text, x, baseline, ts);
  const std::string name = "digit" + text;
  return ToSprite(c, name.c_str());
}

eng::SpritePtr DrawComboTitle() {
  Canvas c(512, 176);
  TextStyle ts;
  ts.size = 128;
  ts.outlineWidth = 11;
  ts.rimWidth = 5;
  ts.outline = Hex(0xB040F0);
  ts.rim = Hex(0x3C0F66);
  ts.bottom = Hex(0xFFE3F6);
  const cairo_text_extents_t e = Extents(c.cr, "COMBO", ts.size);
  // Only shrinks, never enlarges. The 50 pixels kept free are 25 on each side, more than the 16
  // that outline and rim take.
  const double scale = std::min(1.0, (c.w - 50) / e.width);
  ts.size *= scale;
  // Measured again, since the bearings and sizes change with the font size.
  const cairo_text_extents_t f = Extents(c.cr, "COMBO", ts.size);
  ChunkyText(c.cr, "COMBO", (c.w - f.width) / 2 - f.x_bearing, (c.h - f.height) / 2 - f.y_bearing - 4, ts);
  return ToSprite(c, "combo_title");
}

// An isometric cube with a light top and two shaded sides.
void DrawCube(cairo_t* cr, double cx, double cy, double s, Rgb top, Rgb left, Rgb right, Rgb ink) {
  // These are the cosine and sine of 30 degrees times s, which put all six outer corners at
  // distance s from the centre. For s = 40 that is 34.64 across and 20 down.
  const double hx = s * 0.866, hy = s * 0.5;
  auto face = [&](std::initializer_list<std::array<double, 2>> pts, Rgb col) {
    Polygon(cr, pts);
    SetColor(cr, col);
    cairo_fill_preserve(cr);
    SetColor(cr, ink);
    cairo_set_line_width(cr, s * 0.09);
    cairo_stroke(cr);
  };
  // Outer silhouette first, thick, so the cube has the same rim as the letters.
  Polygon(cr, {{{cx, cy - s}}, {{cx + hx, cy - hy}}, {{cx + hx, cy + hy}}, {{cx, cy + s}}, {{cx - hx, cy + hy}},
               {{cx - hx, cy - hy}}});
  SetColor(cr, ink);
  // Half of this line lies outside the cube, 5.6 pixels for s = 40. The faces drawn next cover
  // most of the inner half.
  cairo_set_line_width(cr, s * 0.28);
  cairo_stroke(cr);
  face({{{cx, cy - s}}, {{cx + hx, cy - hy}}, {{cx, cy}}, {{cx - hx, cy - hy}}}, top);
  face({{{cx - hx, cy - hy}}, {{cx, cy}}, {{cx, cy + s}}, {{cx - hx, cy + hy}}}, left);
  face({{{cx + hx, cy - hy}}, {{cx + hx, cy + hy}}, {{cx, cy + s}}, {{cx, cy}}}, right);
  // A glint on the top face.
  Ellipse(cr, cx - hx * 0.25, cy - s * 0.62, s * 0.16, s * 0.08, -0.5);
  SetColor(cr, kWhite, 0.7);
  cairo_fill(cr);
}

// One line of the logo: each letter its own colour, tilted alternately for a bouncy feel.
void LogoLine(cairo_t* cr, const std::string& word, double centreX, double baseline, double maxWidth,
              const std::vector<Rgb>& colours, int colourOffset) {
  // The size falls in steps of 4 until the word fits or the size is 40 or less, so the smallest
  // possible is 38, and a very long word may still be too wide.
  double size = 150;
  const double spacing = -4;
  auto width = [&](double sz) {
    double w = 0;
    // Letters are measured one at a time, as they are drawn below, so the sum equals the distance
    // the pen will travel. The gap after the last letter is taken out again on return.
    for (size_t i = 0; i < word.size(); ++i) w += Extents(cr, std::string(1, word[i]), sz).x_advance + spacing;
    return w - spacing;
  };
  while (width(size) > maxWidth && size > 40) size -= 4;
  double x = centreX - width(size) / 2;
  for (size_t i = 0; i < word.size(); ++i) {
    const std::string letter(1, word[i]);
    const cairo_text_extents_t e = Extents(cr, letter, size);
    // Colours repeat in a cycle. With five colours and an offset of 4, four letters get the
    // colours 4, 0, 1 and 2.
    const Rgb col = colours[(i + size_t(colourOffset)) % colours.size()];
    TextStyle ts;
    ts.size = size;
    ts.top = Mix(col, kWhite, 0.22);
    ts.bottom = Mix(col, Hex(0x000000), 0.08);
    ts.outline = kWhite;
    ts.rim = Hex(0x2A1850);
    ts.outlineWidth = 8;
    ts.rimWidth = 7;
    const double lx = x + e.x_bearing + e.width / 2;  // letter centre
    const double ly = baseline + e.y_bearing / 2;
    const double tilt = ((i % 2) == 0 ? -1.0 : 1.0) * 0.07;
    cairo_save(cr);
    // The origin moves to the middle of the letter's ink, so the letter turns about its own
    // centre. Every second letter also sits 6 pixels higher.
    cairo_translate(cr, lx, ly + ((i % 2) == 0 ? 0 : -6));
    cairo_rotate(cr, tilt);
    // Undoes the shift to the centre: without the tilt and the lift, the letter would land exactly
    // at x on the baseline.
    ChunkyText(cr, letter, -e.x_bearing - e.width / 2, -e.y_bearing / 2, ts);
    cairo_restore(cr);
    x += e.x_advance + spacing;
  }
}

eng::SpritePtr DrawLogo() {
  Canvas c(512, 512);
  cairo_t* cr = c.cr;
  const std::vector<Rgb> colours = {Hex(0xFF4F6D), Hex(0xFFB01F), Hex(0x36C66B), Hex(0x3FA2F5), Hex(0xA65CF0)};
  // Three small cubes stacked like a merge in progress, above the name.
  const Rgb ink = Hex(0x2A1850);
  DrawCube(cr, 196, 104, 40, Hex(0x9FE8FF), Hex(0x3FA2F5), Hex(0x2B72C8), ink);
  DrawCube(cr, 316, 104, 40, Hex(0xFFE27A), Hex(0xFFB01F), Hex(0xE0841A), ink);
  // Drawn last because it overlaps the two lower cubes and has to lie in front of them.
  DrawCube(cr, 256, 70, 46, Hex(0xFFB3C1), Hex(0xFF4F6D), Hex(0xD6304F), ink);
  LogoLine(cr, "DORV", 256, 300, 470, colours, 0);
  // The offset carries on the colour cycle after the four letters of the first line.
  LogoLine(cr, "LANE", 256, 462, 470, colours, 4);
  return ToSprite(c, "logo");
}

eng::SpritePtr DrawLoadingRing() {
  Canvas c(256, 256);
  cairo_t* cr = c.cr;
  // A comet: the arc fades in along its length up to a round bright head.
  const int segments = 72;
  // Starts at the top and runs clockwise through 288 degrees, leaving a gap of 72.
  const double start = -kPi / 2, sweep = 1.6 * kPi, r = 100;
  cairo_set_line_width(cr, 28);
  // Round ends would reach over the neighbouring segments and replace their opacity.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);  // neighbouring segments must not add up
  for (int i = 0; i < segments; ++i) {
    // The extra 0.01 radian is one pixel at radius 100; it closes the seams between segments.
    const double a0 = start + sweep * i / segments, a1 = start + sweep * (i + 1) / segments + 0.01;
    cairo_new_path(cr);
    cairo_arc(cr, 128, 128, r, a0, a1);
    // Opacity climbs until 70 percent of the segments, 50.4 of 72, and stays full for the last 22.
    // The 25th segment gets (25 / 50.4) to the power 1.4, about 0.37.
    SetColor(cr, kWhite, std::pow(std::min(1.0, (i + 1.0) / (segments * 0.7)), 1.4));  // solid head
    cairo_stroke(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const double end = start + sweep;
  cairo_new_path(cr);
  // Radius 14 is half the line width, so the disc rounds off the flat end without a step.
  cairo_arc(cr, 128 + r * std::cos(end), 128 + r * std::sin(end), 14, 0, 2 * kPi);
  SetColor(cr, kWhite);
  cairo_fill(cr);
  return ToSprite(c, "loading_ring");
}

eng::SpritePtr DrawPanel() {
  Canvas c(256, 256);
  RoundedRect(c.cr, 0, 0, 256, 256, 48);
  SetColor(c.cr, kWhite);
  cairo_fill(c.cr);
  return ToSprite(c, "rounded_panel");
}

eng::SpritePtr DrawCircle() {
  Canvas c(256, 256);
  // The circle touches all four edges of the canvas, so the sprite has no margin.
  cairo_arc(c.cr, 128, 128, 128, 0, 2 * kPi);
  SetColor(c.cr, kWhite);
  cairo_fill(c.cr);
  return ToSprite(c, "circle");
}

eng::SpritePtr DrawButton() {
  Canvas c(512, 192);
  cairo_t* cr = c.cr;
  // The face is this much shorter than the button, 176 of 192 pixels, so the darker shape below
  // shows as a strip along the bottom.
  const double lip = 16;
  RoundedRect(cr, 0, 0, c.w, c.h, 64);
  SetColor(cr, Hex(0x9EA6B6));  // the lip: tinted, it reads as the button's darker side
  cairo_fill(cr);
  // The face: light at the top, a little darker below, with a pale gloss band, so that the
  // tinted button looks raised and pressable.
  RoundedRect(cr, 0, 0, c.w, c.h - lip, 64);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, c.h - lip);
  cairo_pattern_add_color_stop_rgb(g, 0.0, 1.0, 1.0, 1.0);
  cairo_pattern_add_color_stop_rgb(g, 0.5, 0.97, 0.97, 0.98);
  cairo_pattern_add_color_stop_rgb(g, 1.0, 0.86, 0.87, 0.9);
  cairo_set_source(cr, g);
  cairo_pattern_destroy(g);
  cairo_fill(cr);
  return ToSprite(c, "button");
}

// Chooses the drawing for a picture and returns null when there is none.
eng::SpritePtr Draw(Art a) {
  switch (a) {
    case Art::Bomb: return DrawBomb();
    case Art::Heart: return DrawHeart();
    case Art::Gear: return DrawGear();
    case Art::Pause: return DrawPause();
    case Art::MusicOn: return DrawIcon("music_on", MusicParts(), false);
    case Art::MusicOff: return DrawIcon("music_off", MusicParts(), true);
    case Art::SoundOn: return DrawIcon("sound_on", SpeakerParts(), false);
    case Art::SoundOff: return DrawIcon("sound_off", SpeakerParts(), true);
    case Art::VibrateOn: return DrawIcon("vibrate_on", PhoneParts(false), false);
    case Art::VibrateOff: return DrawIcon("vibrate_off", PhoneParts(true), true);
    case Art::MedalGold:
      return DrawMedal("medal_gold", {Hex(0xFFF3A6), Hex(0xFFC93C), Hex(0xD08A12), Hex(0xF0433F), Hex(0xC92C2C)});
    case Art::MedalSilver:
      return DrawMedal("medal_silver", {Hex(0xFFFFFF), Hex(0xD3DAE6), Hex(0x8D98AB), Hex(0x3F8CE8), Hex(0x2C6BC9)});
    case Art::MedalBronze:
      return DrawMedal("medal_bronze", {Hex(0xFFD2A6), Hex(0xE0925A), Hex(0x9C5427), Hex(0x36B865), Hex(0x278C4B)});
    case Art::Avatar: return DrawAvatar();
    case Art::ComboTitle: return DrawComboTitle();
    case Art::Logo: return DrawLogo();
    case Art::LoadingRing: return DrawLoadingRing();
    case Art::RoundedPanel: return DrawPanel();
    case Art::Circle: return DrawCircle();
    case Art::Button: return DrawButton();
    case Art::Video: return DrawVideo();
    case Art::Count: break;
    default:
      // Works out the digit from its distance to Digit0, so the ten digit values must stay
      // consecutive and in order.
      if (a >= Art::Digit0 && a <= Art::Digit9) return DrawDigit(int(a) - int(Art::Digit0));
      break;
  }
  return nullptr;
}

}  // namespace

const char* ArtName(Art a) {
  // Indexed by the enum's value, so the names must stand in the same order as the enum. The
  // assertion checks only their number; two swapped names would still compile.
  static const char* const kNames[] = {
      "bomb",   "heart",  "gear",   "pause",  "music_on", "music_off", "sound_on", "sound_off", "vibrate_on",
      "vibrate_off", "medal_gold", "medal_silver", "medal_bronze", "avatar", "digit0", "digit1", "digit2", "digit3",
      "digit4", "digit5", "digit6", "digit7", "digit8", "digit9", "combo_title", "logo", "loading_ring",
      "rounded_panel", "circle", "button", "video"};
  static_assert(std::size(kNames) == size_t(Art::Count));
  const int i = int(a);
  return (i >= 0 && i < int(Art::Count)) ? kNames[i] : "none";
}

eng::SpritePtr GetArt(Art a) {
  const int i = int(a);
  // Checked before the arrays below are indexed, since a caller may cast any integer to Art.
  if (i < 0 || i >= int(Art::Count)) {
    eng::log::Error("art: no picture for index ", i);
    return nullptr;
  }
  // One flag per picture: different pictures may be drawn on several threads at once (the
  // start-up warms them in parallel), the same one is drawn once and waited for.
  static std::array<std::once_flag, size_t(Art::Count)> once;
  static std::array<eng::SpritePtr, size_t(Art::Count)> cache;
  // Another thread asking for the same picture waits here until it is stored, so the read below
  // sees the finished sprite. A placeholder from a failed drawing is kept as well and not tried
  // again. All callers share one sprite, so a change to it would show everywhere.
  std::call_once(once[size_t(i)], [&] { cache[size_t(i)] = Draw(a); });
  return cache[size_t(i)];
}

// Values outside 0 to 9 are pulled to the nearest digit: 12 gives the picture of 9 and -3 that of
// 0.
eng::SpritePtr DigitArt(int digit) { return GetArt(Art(int(Art::Digit0) + std::clamp(digit, 0, 9))); }

}  // namespace content
