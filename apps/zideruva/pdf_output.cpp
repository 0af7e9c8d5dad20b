#include "pdf_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/address_sanitizer.h"
#include "resources/language_file.h"
#include "text_output.h"

#ifdef KIV_HAVE_CAIRO
#include <cairo-pdf.h>
#include <cairo.h>

#ifdef KIV_ADDRESS_SANITIZER
// Fontconfig keeps a pattern of the font cairo asked for until the process ends, and glibc's
// newlocale, asked for the terminal's character set, the list of locale directories it made of
// LOCPATH; the leak checker of sanitizer builds is told they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:argz_add_sep\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
#endif

namespace zideruva {

#ifdef KIV_HAVE_CAIRO
namespace {

constexpr double A4Width = 595.2756;  // points
constexpr double A4Height = 841.8898;
constexpr double SideMargin = 14.17;  // 5 mm: the least left on either side
constexpr int SheetLines = 66;
constexpr double LineHeight = 72.0 / 6;  // 6 lines an inch: 66 lines take 11 inches

cairo_status_t writeToOutput(void* closure, const unsigned char* data, unsigned int length) {
  OutputFile* out = static_cast<OutputFile*>(closure);
  if (std::fwrite(data, 1, length, out->stream()) == length) return CAIRO_STATUS_SUCCESS;
  out->noteWriteError(errno ? errno : EIO);
  return CAIRO_STATUS_WRITE_ERROR;
}

void selectFont(cairo_t* cr) {
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  // Unhinted metrics keep every character exactly one cell wide.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// Width of one character per point of font size.
double advancePerPoint(cairo_t* cr) {
  cairo_set_font_size(cr, 100);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, "M", &extents);
  return extents.x_advance > 0 ? extents.x_advance / 100 : 0.6;
}

// The font's glyph for every code page byte, looked up once: a page is then drawn as a few
// runs of glyphs placed by their advances, as cairo would place the text itself, instead of
// one text a line, and with fewer blanks. cairo records a page's operations and replays them
// when the page ends, writing every glyph on its own; the number of operations and of glyphs
// is what the PDF costs, and more than half of a listing's characters are blanks.
//
// A blank draws nothing, but leaving one out must not move what follows it as a reader of
// the PDF (pdftotext) places it. The PDF gives the font's widths in whole thousandths of
// its size (DejaVu Sans Mono's 0.60205 as 602) and a reader adds them up along a run of
// text, while cairo places each glyph where it was asked. So a blank left out advances by
// its width as written in the PDF, which cairo then writes as an exact shift in the run of
// text; and only so many are left out in a line that cairo never starts a new text position
// in its middle (it does beyond a shift of 10 font sizes), since that position would be the
// exact one, not the one a reader reaches by adding widths. (Leaving out every blank, with cairo's
// exact positions, made pdftotext read "PAGINA    1" one blank short.) The blanks before a
// line's text cost nothing of that: the line starts a new text position anyway.
class GlyphTable {
 public:
  static constexpr size_t MinBlanksLeftOut = 8;

  explicit GlyphTable(cairo_t* cr) {
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    for (int byte = 0; byte < 256; ++byte) {
      const std::string utf8 = utf8FromCodePage(std::string(1, static_cast<char>(byte)));
      cairo_glyph_t* glyphs = nullptr;
      int count = 0;
      if (cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           &glyphs, &count, nullptr, nullptr,
                                           nullptr) == CAIRO_STATUS_SUCCESS &&
          count == 1)
        index_[byte] = glyphs[0].index;
      cairo_glyph_free(glyphs);
      blank_[byte] = utf8 == " ";
    }
  }

  // The advances at the font size now set on cr, found again only when the size changed.
  void useSizeOf(cairo_t* cr, double fontSize) {
    if (fontSize == size_) return;
    size_ = fontSize;
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    for (int byte = 0; byte < 256; ++byte) {
      cairo_glyph_t glyph = {index_[byte], 0, 0};
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);
      advance_[byte] = extents.x_advance;
    }
    const double blank = advance_[static_cast<unsigned char>(' ')];
    blankInPdf_ = std::round(1000 * blank / fontSize) * fontSize / 1000;
    // A font whose characters are not all as wide as its blank (one put in place of the
    // monospaced font) has every blank drawn.
    leaveOut_ = blankInPdf_ > 0;
    for (double advance : advance_)
      if (std::abs(advance - blank) > 1e-9 * fontSize) leaveOut_ = false;
    // cairo starts a new text position where the blanks left out since its last one span
    // more than 10 font sizes; a font size short of that keeps clear of the edge.
    if (leaveOut_) leftOutInLine_ = static_cast<int>(std::floor(9 * fontSize / blankInPdf_));
  }

  // Appends the glyphs of a line of code page bytes whose first cell starts at x.
  void place(const std::string& line, double x, double y, std::vector<cairo_glyph_t>& out) const {
    const size_t length = line.size();
    auto isBlank = [&](size_t at) { return blank_[static_cast<unsigned char>(line[at])]; };
    size_t at = 0;
    int mayLeaveOut = 0;
    if (leaveOut_) {
      while (at < length && isBlank(at)) ++at;
      x += at * blankInPdf_;
      mayLeaveOut = leftOutInLine_;
    }
    while (at < length) {
      const auto byte = static_cast<unsigned char>(line[at]);
      if (blank_[byte] && mayLeaveOut > 0) {
        // Only long runs: a shift in the text costs cairo more than a few blanks drawn.
        size_t end = at + 1;
        while (end < length && isBlank(end)) ++end;
        if (end - at >= MinBlanksLeftOut) {
          const int leftOut = std::min(static_cast<int>(end - at), mayLeaveOut);
          mayLeaveOut -= leftOut;
          x += leftOut * blankInPdf_;
          at += leftOut;
        }
        for (; at < end; ++at) {
          out.push_back({index_[byte], x, y});
          x += advance_[byte];
        }
        continue;
      }
      out.push_back({index_[byte], x, y});
      x += advance_[byte];
      ++at;
    }
  }

 private:
  unsigned long index_[256] = {};
  bool blank_[256] = {};
  double advance_[256] = {};
  double size_ = -1;
  double blankInPdf_ = 0;  // a blank's width as the PDF gives it to a reader
  bool leaveOut_ = false;
  int leftOutInLine_ = 0;  // blanks that may be left out after a line's first glyph
};

void drawPage(cairo_t* cr, const Page& page, int documentWidth, double perPoint,
              GlyphTable& table, std::vector<cairo_glyph_t>& glyphs) {
  // The page's pitch, narrowed when its widest line would not fit across the sheet.
  double usable = A4Width - 2 * SideMargin;
  double cell = 72.0 / page.pitch;
  int width = std::max(documentWidth, 1);
  if (width * cell > usable) cell = usable / width;
  int rows = std::max<int>({SheetLines, page.length, static_cast<int>(page.lines.size())});
  double lineHeight = std::min(LineHeight, (A4Height - 2 * SideMargin) / rows);
  double fontSize = std::min(cell / perPoint, lineHeight);
  cairo_set_font_size(cr, fontSize);
  table.useSizeOf(cr, fontSize);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);

  double left = std::max(SideMargin, (A4Width - width * cell) / 2);
  double top = (A4Height - std::max(rows, SheetLines) * lineHeight) / 2;
  glyphs.clear();
  for (size_t i = 0; i < page.lines.size(); ++i)
    table.place(page.lines[i], left, top + i * lineHeight + font.ascent, glyphs);
  // In parts: cairo copies the glyphs of each call, and a copy much beyond 100 KB is memory
  // mapped and unmapped afresh for every page (some 40,000 page faults in a long listing).
  constexpr size_t GlyphsACall = 2048;
  for (size_t at = 0; at < glyphs.size(); at += GlyphsACall)
    cairo_show_glyphs(cr, glyphs.data() + at,
                      static_cast<int>(std::min(GlyphsACall, glyphs.size() - at)));
  cairo_show_page(cr);
}

}  // namespace

bool writePdfTo(PageSource& pages, OutputFile& out, std::string& error) {
  // Every page is drawn at the pitch the widest line of the whole listing allows.
  pages.indexAll();
  const int documentWidth = pages.widestLine();
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(writeToOutput, &out, A4Width, A4Height);
  cairo_t* cr = cairo_create(surface);
  selectFont(cr);
  double perPoint = advancePerPoint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  GlyphTable table(cr);
  std::vector<cairo_glyph_t> glyphs;

  bool drawn = false;
  pages.forEachPage([&](const Page& page) {
    drawPage(cr, page, documentWidth, perPoint, table, glyphs);
    drawn = true;
    return true;
  });
  if (!drawn) drawPage(cr, Page{}, 0, perPoint, table, glyphs);

  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // A write error is the output's to tell, when it is committed.
  if (status != CAIRO_STATUS_SUCCESS && status != CAIRO_STATUS_WRITE_ERROR) {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

#else

bool writePdfTo(PageSource&, OutputFile&, std::string& error) {
  error = translateText("programa compilat sense cairo: no pot fer PDF");
  return false;
}

#endif

bool writePdfOutput(PageSource& pages, const std::string& path, std::string& error) {
  OutputFile out;
  return out.open(path, false, error) && writePdfTo(pages, out, error) && out.commit(error);
}

}  // namespace zideruva
