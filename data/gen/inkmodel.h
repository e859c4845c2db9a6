// The ink model behind the shipped colour tables: a small, smooth model of
// a four-to-seven-ink printer, written for this project. It is not measured
// from any printer; it makes tables whose shapes are plausible, so that a
// converted picture looks like its source.
//
// A print condition (class variant, media class, resolution code) sets a few
// parameters (ink limit, midtone gain, saturation, black start, gray
// balance); every table is drawn from them:
// - densities from RGB (input curves): density = 255 at black and 0 at
//   white, a plain ramp or one with darker, lighter or more contrasted
//   midtones depending on the curve key;
// - tone curves by gamma: 255 * (v / 255) ^ (1 / gamma);
// - output curves per ink: 255 * limit * a / (1 + gain * (1 - a)) for an ink
//   amount a of 0..1. White gives no ink, a curve never decreases, the
//   medium's midtone gain is taken back and its ink limit applied;
// - gray balance: the share of C, M and Y that makes a neutral gray (equal
//   shares where the three inks' dots share one dot order);
// - black generation: none below the black start, then a smoothstep rise to
//   full black at the darkest gray; under-colour removal takes out 0.4 of
//   the generated black from the colour inks, little enough that the colour
//   inks under black still never decrease;
// - correction matrices near identity: a saturation boost of a few 1/64 on
//   the diagonal, with rows that keep gray neutral (method-1 matrix) or
//   lighten it by the same few 1/64 (method-3 matrix, whose positive
//   coefficients of each row add up to 128);
// - hue-mix weights, UCR damping and chroma weights: small values that grow
//   with the saturation;
// - ratio curves (black ratio and UCR gain, units of 1/128): lines through a
//   few points with x running from 0 to 511;
// - the seven-ink hue lattice: each grid colour split into gray (black
//   generation and removal as above) and chroma; cyan and magenta split
//   into a full and a light ink, black into black and light black
//   (SplitLightInk).
//
// Media classes, as this model treats them: 0 plain paper, 1 coated paper,
// 2 photo paper, 3 transparency, 4 back-light film, 5 glossy film, 6 fabric,
// 16 photo card, 128 plain paper (rows the library never matches).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qzgen::ink {

struct PrintCondition {
  uint16_t classVariant;
  uint16_t mediaClass;
  uint16_t resolutionCode;
};

struct ModelParams {
  double inkLimit;    // share of full ink at the top of the C, M, Y curves
  double gain;        // midtone gain the output curves take back
  int saturation;     // correction-matrix boost, in 1/64
  double blackStart;  // gray level (0..1) where black generation starts
  double balance[3];  // gray balance of C, M, Y
};

ModelParams ParamsFor(const PrintCondition& condition);

// The gray balance of ParamsFor is for C, M and Y dots placed apart (error
// diffusion, or a matrix for each ink). Where the three share one dot order
// (one matrix for C, M and Y, as the classes' ordered dither lays them), a
// gray takes equal amounts of each: every dotted cell then carries all
// three, whose overprint is near neutral, where unequal amounts leave
// cells of the heaviest ink (cyan) alone and tint the gray with it.
ModelParams WithSharedDotOrder(ModelParams m);

using Curve = std::array<uint8_t, 256>;

// Tone curve for a gamma (1.0 gives the identity).
Curve ToneCurve(double gamma);
// Density curve of an input-curve shape: 0 plain, 1 darker midtones,
// 2 lighter midtones, 3 more contrast, 4 the default curve.
enum class InputShape { kPlain, kDarker, kLighter, kContrast, kDefault };
Curve InputCurve(InputShape shape, double strength);
// Output curve of ink `ink` (0 C, 1 M, 2 Y, 3 K, 4-6 the light inks). A
// light ink is the same dot as its full ink with less colourant: it takes
// its full ink's curve.
Curve OutputCurve(const ModelParams& m, int ink);
// The share of full ink at the top of ink `ink`'s curve.
double InkLimit(const ModelParams& m, int ink);
// The full ink of a light ink (4 light cyan -> 0, 5 light magenta -> 1, 6
// light black -> 3); any other ink itself.
int FullInkOf(int ink);
// A light ink holds a third of its full ink's colourant: at full coverage it
// takes a third of the light the full ink takes, in every channel. An ink
// takes kOwnAbsorption of the light of its own channel at full coverage.
inline constexpr double kLightStrength = 1.0 / 3.0;
inline constexpr double kOwnAbsorption = 0.9;
// The light ink's largest coverage, reached where it prints alone at its
// full strength.
inline constexpr double kLightTop = 0.75;

// An ink amount t (0..1) of a colour ink printed as a full ink and its light
// ink, as a light-ink printer prints it: the highlights by the light ink
// alone (light = 3 t up to kLightTop at t = 0.25); above that the light ink
// gives way, falling linearly to none at t = 1, and the full ink takes the
// rest, so that the pair takes the light one full ink of amount t takes:
// (1 - a l / 3)(1 - a d) = 1 - a t in the ink's own channel (a =
// kOwnAbsorption). The full ink never decreases and is 0 up to t = 0.25.
struct LightSplit {
  double full;
  double light;
};
LightSplit SplitLightInk(double t);

// Ink amounts (0..1, before the ink limit) for a colour of densities c, m, y
// (0..1): the gray min(c, m, y) becomes black generation and the colour kept
// under it, the rest stays chroma. With 6 or 7 inks cyan and magenta split
// into a full ink (C, M) and a light one (amounts 4 and 5) by SplitLightInk;
// with 7 black splits into black and light black (amount 6). Unused amounts
// are 0.
std::array<double, 7> InkAmounts(const ModelParams& m, double c, double mg, double y, int inks);
// C, M, Y colour kept under the gray, then black generation (kind 6).
std::vector<uint8_t> UcrAndBlack(const ModelParams& m);
// 3 x 5 matrices of signed bytes (kinds 4 and 16).
std::vector<uint8_t> CorrectionMatrix(const ModelParams& m);
std::vector<uint8_t> CorrectionMatrixGray(const ModelParams& m);
std::vector<uint8_t> HueMixWeights(const ModelParams& m);
// UCR damping, then the six chroma weights (kind 20).
std::vector<uint8_t> DampingAndChromaWeights(const ModelParams& m);
// Two curve descriptions of 68 bytes: black ratio, then UCR gain (kind 22).
std::vector<uint8_t> RatioCurves(const ModelParams& m);
// The seven-ink lattice: 729 nodes as planes per column (kind 18, 5103 bytes).
std::vector<uint8_t> SevenInkLattice(const ModelParams& m);

// Shared with the reference set: the chromatic values C, M, Y of the column
// at position k of ring r (ring 0 is the gray column).
std::array<int, 3> ColumnChroma(int ring, int position);

}  // namespace qzgen::ink
