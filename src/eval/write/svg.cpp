/*
 * Draws the score charts as one SVG picture, with panels 200 px tall stacked from the top.
 * SvgWriter receives printouts, records and the pool as the format writer does. It renders each
 * chartable row into a panel at once and keeps it in panels_, and count_ gives each panel its
 * position. write() then sizes the picture from count_ and emits the header, the panels and the
 * closing tag, so it comes after everything has been added.
 */
#include <algorithm>
#include <cmath>
#include <ostream>

#include "eval/judge/words.h"
#include "eval/read/printable.h"
#include "eval/write/writer.h"

namespace aumi::eval {

namespace {

// Escapes the four markup characters, which covers text content and double-quoted attributes;
// every other byte passes unchanged.
std::string xmlText(const std::string& s) {
    std::string o;
    for (char c : s) {
        switch (c) {
            case '<':
                o += "&lt;";
                break;
            case '>':
                o += "&gt;";
                break;
            case '&':
                o += "&amp;";
                break;
            case '"':
                o += "&quot;";
                break;
            default:
                o += c;
        }
    }
    return o;
}

constexpr int kSvgWidth = 640;
constexpr int kPanelHeight = 200;

// One chart of the picture, the index-th from the top.
std::string svgPanel(const std::string& title, const Row& r, size_t index) {
    std::string out;
    // The panel at index 2 has its top at 440. Its plot area is 580 by 140 px, with the baseline
    // 160 px below the top.
    const int top = 40 + static_cast<int>(index) * kPanelHeight;
    const int left = 40;
    const int plotW = kSvgWidth - left - 20;
    const int plotH = kPanelHeight - 60;
    const int base = top + 20 + plotH;
    double maxV = 0;
    for (size_t s = 0; s < r.observed.size(); ++s)
        maxV = std::max({maxV, r.observed[s], r.expected[s]});
    // When the largest value is not positive or not finite, 1 is used, so the scaling below stays
    // finite.
    if (!(maxV > 0) || !std::isfinite(maxV)) maxV = 1;
    // Callers skip rows with no observed values, so the division is defined. Thirty scores give
    // slots about 19.3 px wide. expected must be at least as long as observed.
    const double slot = static_cast<double>(plotW) / static_cast<double>(r.observed.size());
    out += "<g>\n<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top + 12) + "\">" +
           xmlText(utf8(title)) + "</text>\n";
    out += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(base) + "\" x2=\"" +
           std::to_string(left + plotW) + "\" y2=\"" + std::to_string(base) +
           "\" stroke=\"black\"/>\n";
    out += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" + std::to_string(top + 24) +
           "\" text-anchor=\"end\">" + count(maxV) + "</text>\n";
    std::string points;
    for (size_t s = 0; s < r.observed.size(); ++s) {
        double x = left + slot * static_cast<double>(s);
        // Bars are capped at the plot height, bars of zero height are not drawn, and each bar
        // leaves 1 px free on either side of its slot.
        double h = std::min(1.0, r.observed[s] / maxV) * plotH;
        if (h > 0) {
            out += "<rect x=\"" + fmt("%.1f", x + 1) + "\" y=\"" + fmt("%.1f", base - h) +
                   "\" width=\"" + fmt("%.1f", slot - 2) + "\" height=\"" + fmt("%.1f", h) +
                   "\" fill=\"#4a7bd0\"/>\n";
        }
        double ey = base - std::min(1.0, r.expected[s] / maxV) * plotH;
        // The expected line passes through the centre of each slot.
        points += fmt("%.1f", x + slot / 2) + "," + fmt("%.1f", ey) + " ";
        // Every fifth score, starting at 0, gets a label under the axis.
        if (s % 5 == 0) {
            out += "<text x=\"" + fmt("%.1f", x + slot / 2) + "\" y=\"" +
                   std::to_string(base + 13) + "\" text-anchor=\"middle\">" + std::to_string(s) +
                   "</text>\n";
        }
    }
    out += "<polyline points=\"" + points +
           "\" fill=\"none\" stroke=\"#d04a4a\" stroke-width=\"1.5\"/>\n</g>\n";
    return out;
}

// The cumulative deviation as one panel of the picture.
std::string svgDeviationPanel(const std::string& title, const RecordEvaluation& r, size_t index) {
    std::string out;
    const int top = 40 + static_cast<int>(index) * kPanelHeight;
    const int left = 40;
    const int plotW = kSvgWidth - left - 20;
    const int plotH = kPanelHeight - 60;
    const double mid = top + 20 + plotH / 2.0;
    // Starting at 1 keeps the vertical scale nonzero even when every deviation is 0.
    double maxV = 1;
    for (const DeviationPoint& d : r.deviation)
        maxV = std::max({maxV, std::abs(d.deviation), d.envelope});
    // The last point's n spans the full width; an empty list falls back to 1, to avoid dividing by
    // zero.
    const double last = r.deviation.empty() ? 1 : static_cast<double>(r.deviation.back().n);
    auto x = [&](double n) { return left + n / last * plotW; };
    // The scale is symmetric about mid: plus or minus maxV reaches half the plot height.
    auto y = [&](double v) { return mid - v / maxV * (plotH / 2.0); };
    out += "<g>\n<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top + 12) + "\">" +
           xmlText(title) + "</text>\n";
    out += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + fmt("%.1f", mid) + "\" x2=\"" +
           std::to_string(left + plotW) + "\" y2=\"" + fmt("%.1f", mid) + "\" stroke=\"black\"/>\n";
    out += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" + std::to_string(top + 24) +
           "\" text-anchor=\"end\">" + fmt("%+.0f", maxV) + "</text>\n";
    out += "<text x=\"" + std::to_string(left + plotW) + "\" y=\"" +
           fmt("%.1f", mid + plotH / 2.0 + 13) + "\" text-anchor=\"end\">" +
           std::to_string(static_cast<int64_t>(last)) + " trials</text>\n";
    // All three lines start at 0 trials and 0 deviation before the recorded points.
    std::string dev = fmt("%.1f", x(0)) + "," + fmt("%.1f", y(0)) + " ";
    std::string up = dev;
    std::string down = dev;
    for (const DeviationPoint& d : r.deviation) {
        const double n = static_cast<double>(d.n);
        dev += fmt("%.1f", x(n)) + "," + fmt("%.1f", y(d.deviation)) + " ";
        up += fmt("%.1f", x(n)) + "," + fmt("%.1f", y(d.envelope)) + " ";
        down += fmt("%.1f", x(n)) + "," + fmt("%.1f", y(-d.envelope)) + " ";
    }
    for (const std::string* e : {&up, &down}) {
        out += "<polyline class=\"envelope\" points=\"" + *e +
               "\" fill=\"none\" stroke=\"#d04a4a\" stroke-dasharray=\"4 3\"/>\n";
    }
    out += "<polyline class=\"deviation\" points=\"" + dev +
           "\" fill=\"none\" stroke=\"#4a7bd0\" stroke-width=\"1.5\"/>\n</g>\n";
    return out;
}

}  // namespace

void SvgWriter::panel(const std::string& title, const Row& r) {
    // Each panel takes the next position down.
    panels_.write(svgPanel(title, r, count_++));
}

void SvgWriter::printout(const Evaluated& x, size_t index) {
    for (const Row& r : x.e.rows) {
        // Rows for kBoth and rows without observed values get no panel.
        if (r.mode == kBoth || r.observed.empty()) continue;
        panel("Printout " + std::to_string(index) + " (" + participantLine1(x.p) + ", " + x.p.date +
                  "): " + tableName(r) + (x.flagged() ? " - FLAGGED" : ""),
              r);
    }
}

void SvgWriter::record(const RecordEvaluation& r, size_t index) {
    const std::string name = "Record " + std::to_string(index) + " (" + printable(r.file) + ")";
    // The deviation panel comes first, only when there are points, followed by a panel for each
    // saved-run table.
    if (!r.deviation.empty()) {
        panels_.write(svgDeviationPanel(name + ": cumulative deviation, dashed the 95 % envelope" +
                                            (r.flagged() ? " - FLAGGED" : ""),
                                        r, count_++));
    }
    for (const Row& row : r.rows) {
        if (row.mode == kBoth || row.observed.empty()) continue;
        panel(name + ": saved runs, " + tableName(row) + (r.flagged() ? " - FLAGGED" : ""), row);
    }
}

void SvgWriter::finish(const std::vector<ReadError>&, const Pool* pool) {
    if (!pool) return;
    for (const Row& r : pool->rows) {
        if (r.mode == kBoth || r.observed.empty()) continue;
        panel("Pooled: " + tableName(r), r);
    }
}

void SvgWriter::write(std::ostream& out) {
    // Three panels give a height of 3 × 200 + 40 = 640; with none, the minimum is 60.
    const int height = std::max<int>(60, static_cast<int>(count_) * kPanelHeight + 40);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kSvgWidth << "\" height=\""
        << height << "\" viewBox=\"0 0 " << kSvgWidth << " " << height
        << "\" font-family=\"sans-serif\" "
        << "font-size=\"11\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"10\" y=\"20\" font-size=\"13\">Runs per score: bars seen, line "
           "expected by chance (p = 1/4)</text>\n";
    if (count_ == 0) out << "<text x=\"10\" y=\"45\">No saved runs.</text>\n";
    panels_.copyTo(out);
    out << "</svg>\n";
}

}  // namespace aumi::eval
