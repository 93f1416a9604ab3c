#include "render/gmt_colors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "grid/value_range.h"

namespace tavrel {

namespace {

struct NamedColor {
  std::string_view name;
  ColorValue color;
};

// GMT 6.4's colour names and values, in byte order: X11's (its rgb.txt, names without blanks),
// less debianred, and GMT's own darkbrown, darkyellow, lightbrown, lightmagenta, lightorange
// and lightred.
// clang-format off
constexpr NamedColor kGmtColors[] = {
    {"aliceblue", RGB(240, 248, 255)}, {"antiquewhite", RGB(250, 235, 215)},
    {"antiquewhite1", RGB(255, 239, 219)}, {"antiquewhite2", RGB(238, 223, 204)},
    {"antiquewhite3", RGB(205, 192, 176)}, {"antiquewhite4", RGB(139, 131, 120)},
    {"aquamarine", RGB(127, 255, 212)}, {"aquamarine1", RGB(127, 255, 212)},
    {"aquamarine2", RGB(118, 238, 198)}, {"aquamarine3", RGB(102, 205, 170)},
    {"aquamarine4", RGB(69, 139, 116)}, {"azure", RGB(240, 255, 255)},
    {"azure1", RGB(240, 255, 255)}, {"azure2", RGB(224, 238, 238)}, {"azure3", RGB(193, 205, 205)},
    {"azure4", RGB(131, 139, 139)}, {"beige", RGB(245, 245, 220)}, {"bisque", RGB(255, 228, 196)},
    {"bisque1", RGB(255, 228, 196)}, {"bisque2", RGB(238, 213, 183)},
    {"bisque3", RGB(205, 183, 158)}, {"bisque4", RGB(139, 125, 107)}, {"black", RGB(0, 0, 0)},
    {"blanchedalmond", RGB(255, 235, 205)}, {"blue", RGB(0, 0, 255)}, {"blue1", RGB(0, 0, 255)},
    {"blue2", RGB(0, 0, 238)}, {"blue3", RGB(0, 0, 205)}, {"blue4", RGB(0, 0, 139)},
    {"blueviolet", RGB(138, 43, 226)}, {"brown", RGB(165, 42, 42)}, {"brown1", RGB(255, 64, 64)},
    {"brown2", RGB(238, 59, 59)}, {"brown3", RGB(205, 51, 51)}, {"brown4", RGB(139, 35, 35)},
    {"burlywood", RGB(222, 184, 135)}, {"burlywood1", RGB(255, 211, 155)},
    {"burlywood2", RGB(238, 197, 145)}, {"burlywood3", RGB(205, 170, 125)},
    {"burlywood4", RGB(139, 115, 85)}, {"cadetblue", RGB(95, 158, 160)},
    {"cadetblue1", RGB(152, 245, 255)}, {"cadetblue2", RGB(142, 229, 238)},
    {"cadetblue3", RGB(122, 197, 205)}, {"cadetblue4", RGB(83, 134, 139)},
    {"chartreuse", RGB(127, 255, 0)}, {"chartreuse1", RGB(127, 255, 0)},
    {"chartreuse2", RGB(118, 238, 0)}, {"chartreuse3", RGB(102, 205, 0)},
    {"chartreuse4", RGB(69, 139, 0)}, {"chocolate", RGB(210, 105, 30)},
    {"chocolate1", RGB(255, 127, 36)}, {"chocolate2", RGB(238, 118, 33)},
    {"chocolate3", RGB(205, 102, 29)}, {"chocolate4", RGB(139, 69, 19)},
    {"coral", RGB(255, 127, 80)}, {"coral1", RGB(255, 114, 86)}, {"coral2", RGB(238, 106, 80)},
    {"coral3", RGB(205, 91, 69)}, {"coral4", RGB(139, 62, 47)},
    {"cornflowerblue", RGB(100, 149, 237)}, {"cornsilk", RGB(255, 248, 220)},
    {"cornsilk1", RGB(255, 248, 220)}, {"cornsilk2", RGB(238, 232, 205)},
    {"cornsilk3", RGB(205, 200, 177)}, {"cornsilk4", RGB(139, 136, 120)},
    {"cyan", RGB(0, 255, 255)}, {"cyan1", RGB(0, 255, 255)}, {"cyan2", RGB(0, 238, 238)},
    {"cyan3", RGB(0, 205, 205)}, {"cyan4", RGB(0, 139, 139)}, {"darkblue", RGB(0, 0, 139)},
    {"darkbrown", RGB(120, 60, 30)}, {"darkcyan", RGB(0, 139, 139)},
    {"darkgoldenrod", RGB(184, 134, 11)}, {"darkgoldenrod1", RGB(255, 185, 15)},
    {"darkgoldenrod2", RGB(238, 173, 14)}, {"darkgoldenrod3", RGB(205, 149, 12)},
    {"darkgoldenrod4", RGB(139, 101, 8)}, {"darkgray", RGB(169, 169, 169)},
    {"darkgreen", RGB(0, 100, 0)}, {"darkgrey", RGB(169, 169, 169)},
    {"darkkhaki", RGB(189, 183, 107)}, {"darkmagenta", RGB(139, 0, 139)},
    {"darkolivegreen", RGB(85, 107, 47)}, {"darkolivegreen1", RGB(202, 255, 112)},
    {"darkolivegreen2", RGB(188, 238, 104)}, {"darkolivegreen3", RGB(162, 205, 90)},
    {"darkolivegreen4", RGB(110, 139, 61)}, {"darkorange", RGB(255, 140, 0)},
    {"darkorange1", RGB(255, 127, 0)}, {"darkorange2", RGB(238, 118, 0)},
    {"darkorange3", RGB(205, 102, 0)}, {"darkorange4", RGB(139, 69, 0)},
    {"darkorchid", RGB(153, 50, 204)}, {"darkorchid1", RGB(191, 62, 255)},
    {"darkorchid2", RGB(178, 58, 238)}, {"darkorchid3", RGB(154, 50, 205)},
    {"darkorchid4", RGB(104, 34, 139)}, {"darkred", RGB(139, 0, 0)},
    {"darksalmon", RGB(233, 150, 122)}, {"darkseagreen", RGB(143, 188, 143)},
    {"darkseagreen1", RGB(193, 255, 193)}, {"darkseagreen2", RGB(180, 238, 180)},
    {"darkseagreen3", RGB(155, 205, 155)}, {"darkseagreen4", RGB(105, 139, 105)},
    {"darkslateblue", RGB(72, 61, 139)}, {"darkslategray", RGB(47, 79, 79)},
    {"darkslategray1", RGB(151, 255, 255)}, {"darkslategray2", RGB(141, 238, 238)},
    {"darkslategray3", RGB(121, 205, 205)}, {"darkslategray4", RGB(82, 139, 139)},
    {"darkslategrey", RGB(47, 79, 79)}, {"darkturquoise", RGB(0, 206, 209)},
    {"darkviolet", RGB(148, 0, 211)}, {"darkyellow", RGB(128, 128, 0)},
    {"deeppink", RGB(255, 20, 147)}, {"deeppink1", RGB(255, 20, 147)},
    {"deeppink2", RGB(238, 18, 137)}, {"deeppink3", RGB(205, 16, 118)},
    {"deeppink4", RGB(139, 10, 80)}, {"deepskyblue", RGB(0, 191, 255)},
    {"deepskyblue1", RGB(0, 191, 255)}, {"deepskyblue2", RGB(0, 178, 238)},
    {"deepskyblue3", RGB(0, 154, 205)}, {"deepskyblue4", RGB(0, 104, 139)},
    {"dimgray", RGB(105, 105, 105)}, {"dimgrey", RGB(105, 105, 105)},
    {"dodgerblue", RGB(30, 144, 255)}, {"dodgerblue1", RGB(30, 144, 255)},
    {"dodgerblue2", RGB(28, 134, 238)}, {"dodgerblue3", RGB(24, 116, 205)},
    {"dodgerblue4", RGB(16, 78, 139)}, {"firebrick", RGB(178, 34, 34)},
    {"firebrick1", RGB(255, 48, 48)}, {"firebrick2", RGB(238, 44, 44)},
    {"firebrick3", RGB(205, 38, 38)}, {"firebrick4", RGB(139, 26, 26)},
    {"floralwhite", RGB(255, 250, 240)}, {"forestgreen", RGB(34, 139, 34)},
    {"gainsboro", RGB(220, 220, 220)}, {"ghostwhite", RGB(248, 248, 255)},
    {"gold", RGB(255, 215, 0)}, {"gold1", RGB(255, 215, 0)}, {"gold2", RGB(238, 201, 0)},
    {"gold3", RGB(205, 173, 0)}, {"gold4", RGB(139, 117, 0)}, {"goldenrod", RGB(218, 165, 32)},
    {"goldenrod1", RGB(255, 193, 37)}, {"goldenrod2", RGB(238, 180, 34)},
    {"goldenrod3", RGB(205, 155, 29)}, {"goldenrod4", RGB(139, 105, 20)},
    {"gray", RGB(190, 190, 190)}, {"gray0", RGB(0, 0, 0)}, {"gray1", RGB(3, 3, 3)},
    {"gray10", RGB(26, 26, 26)}, {"gray100", RGB(255, 255, 255)}, {"gray11", RGB(28, 28, 28)},
    {"gray12", RGB(31, 31, 31)}, {"gray13", RGB(33, 33, 33)}, {"gray14", RGB(36, 36, 36)},
    {"gray15", RGB(38, 38, 38)}, {"gray16", RGB(41, 41, 41)}, {"gray17", RGB(43, 43, 43)},
    {"gray18", RGB(46, 46, 46)}, {"gray19", RGB(48, 48, 48)}, {"gray2", RGB(5, 5, 5)},
    {"gray20", RGB(51, 51, 51)}, {"gray21", RGB(54, 54, 54)}, {"gray22", RGB(56, 56, 56)},
    {"gray23", RGB(59, 59, 59)}, {"gray24", RGB(61, 61, 61)}, {"gray25", RGB(64, 64, 64)},
    {"gray26", RGB(66, 66, 66)}, {"gray27", RGB(69, 69, 69)}, {"gray28", RGB(71, 71, 71)},
    {"gray29", RGB(74, 74, 74)}, {"gray3", RGB(8, 8, 8)}, {"gray30", RGB(77, 77, 77)},
    {"gray31", RGB(79, 79, 79)}, {"gray32", RGB(82, 82, 82)}, {"gray33", RGB(84, 84, 84)},
    {"gray34", RGB(87, 87, 87)}, {"gray35", RGB(89, 89, 89)}, {"gray36", RGB(92, 92, 92)},
    {"gray37", RGB(94, 94, 94)}, {"gray38", RGB(97, 97, 97)}, {"gray39", RGB(99, 99, 99)},
    {"gray4", RGB(10, 10, 10)}, {"gray40", RGB(102, 102, 102)}, {"gray41", RGB(105, 105, 105)},
    {"gray42", RGB(107, 107, 107)}, {"gray43", RGB(110, 110, 110)}, {"gray44", RGB(112, 112, 112)},
    {"gray45", RGB(115, 115, 115)}, {"gray46", RGB(117, 117, 117)}, {"gray47", RGB(120, 120, 120)},
    {"gray48", RGB(122, 122, 122)}, {"gray49", RGB(125, 125, 125)}, {"gray5", RGB(13, 13, 13)},
    {"gray50", RGB(127, 127, 127)}, {"gray51", RGB(130, 130, 130)}, {"gray52", RGB(133, 133, 133)},
    {"gray53", RGB(135, 135, 135)}, {"gray54", RGB(138, 138, 138)}, {"gray55", RGB(140, 140, 140)},
    {"gray56", RGB(143, 143, 143)}, {"gray57", RGB(145, 145, 145)}, {"gray58", RGB(148, 148, 148)},
    {"gray59", RGB(150, 150, 150)}, {"gray6", RGB(15, 15, 15)}, {"gray60", RGB(153, 153, 153)},
    {"gray61", RGB(156, 156, 156)}, {"gray62", RGB(158, 158, 158)}, {"gray63", RGB(161, 161, 161)},
    {"gray64", RGB(163, 163, 163)}, {"gray65", RGB(166, 166, 166)}, {"gray66", RGB(168, 168, 168)},
    {"gray67", RGB(171, 171, 171)}, {"gray68", RGB(173, 173, 173)}, {"gray69", RGB(176, 176, 176)},
    {"gray7", RGB(18, 18, 18)}, {"gray70", RGB(179, 179, 179)}, {"gray71", RGB(181, 181, 181)},
    {"gray72", RGB(184, 184, 184)}, {"gray73", RGB(186, 186, 186)}, {"gray74", RGB(189, 189, 189)},
    {"gray75", RGB(191, 191, 191)}, {"gray76", RGB(194, 194, 194)}, {"gray77", RGB(196, 196, 196)},
    {"gray78", RGB(199, 199, 199)}, {"gray79", RGB(201, 201, 201)}, {"gray8", RGB(20, 20, 20)},
    {"gray80", RGB(204, 204, 204)}, {"gray81", RGB(207, 207, 207)}, {"gray82", RGB(209, 209, 209)},
    {"gray83", RGB(212, 212, 212)}, {"gray84", RGB(214, 214, 214)}, {"gray85", RGB(217, 217, 217)},
    {"gray86", RGB(219, 219, 219)}, {"gray87", RGB(222, 222, 222)}, {"gray88", RGB(224, 224, 224)},
    {"gray89", RGB(227, 227, 227)}, {"gray9", RGB(23, 23, 23)}, {"gray90", RGB(229, 229, 229)},
    {"gray91", RGB(232, 232, 232)}, {"gray92", RGB(235, 235, 235)}, {"gray93", RGB(237, 237, 237)},
    {"gray94", RGB(240, 240, 240)}, {"gray95", RGB(242, 242, 242)}, {"gray96", RGB(245, 245, 245)},
    {"gray97", RGB(247, 247, 247)}, {"gray98", RGB(250, 250, 250)}, {"gray99", RGB(252, 252, 252)},
    {"green", RGB(0, 255, 0)}, {"green1", RGB(0, 255, 0)}, {"green2", RGB(0, 238, 0)},
    {"green3", RGB(0, 205, 0)}, {"green4", RGB(0, 139, 0)}, {"greenyellow", RGB(173, 255, 47)},
    {"grey", RGB(190, 190, 190)}, {"grey0", RGB(0, 0, 0)}, {"grey1", RGB(3, 3, 3)},
    {"grey10", RGB(26, 26, 26)}, {"grey100", RGB(255, 255, 255)}, {"grey11", RGB(28, 28, 28)},
    {"grey12", RGB(31, 31, 31)}, {"grey13", RGB(33, 33, 33)}, {"grey14", RGB(36, 36, 36)},
    {"grey15", RGB(38, 38, 38)}, {"grey16", RGB(41, 41, 41)}, {"grey17", RGB(43, 43, 43)},
    {"grey18", RGB(46, 46, 46)}, {"grey19", RGB(48, 48, 48)}, {"grey2", RGB(5, 5, 5)},
    {"grey20", RGB(51, 51, 51)}, {"grey21", RGB(54, 54, 54)}, {"grey22", RGB(56, 56, 56)},
    {"grey23", RGB(59, 59, 59)}, {"grey24", RGB(61, 61, 61)}, {"grey25", RGB(64, 64, 64)},
    {"grey26", RGB(66, 66, 66)}, {"grey27", RGB(69, 69, 69)}, {"grey28", RGB(71, 71, 71)},
    {"grey29", RGB(74, 74, 74)}, {"grey3", RGB(8, 8, 8)}, {"grey30", RGB(77, 77, 77)},
    {"grey31", RGB(79, 79, 79)}, {"grey32", RGB(82, 82, 82)}, {"grey33", RGB(84, 84, 84)},
    {"grey34", RGB(87, 87, 87)}, {"grey35", RGB(89, 89, 89)}, {"grey36", RGB(92, 92, 92)},
    {"grey37", RGB(94, 94, 94)}, {"grey38", RGB(97, 97, 97)}, {"grey39", RGB(99, 99, 99)},
    {"grey4", RGB(10, 10, 10)}, {"grey40", RGB(102, 102, 102)}, {"grey41", RGB(105, 105, 105)},
    {"grey42", RGB(107, 107, 107)}, {"grey43", RGB(110, 110, 110)}, {"grey44", RGB(112, 112, 112)},
    {"grey45", RGB(115, 115, 115)}, {"grey46", RGB(117, 117, 117)}, {"grey47", RGB(120, 120, 120)},
    {"grey48", RGB(122, 122, 122)}, {"grey49", RGB(125, 125, 125)}, {"grey5", RGB(13, 13, 13)},
    {"grey50", RGB(127, 127, 127)}, {"grey51", RGB(130, 130, 130)}, {"grey52", RGB(133, 133, 133)},
    {"grey53", RGB(135, 135, 135)}, {"grey54", RGB(138, 138, 138)}, {"grey55", RGB(140, 140, 140)},
    {"grey56", RGB(143, 143, 143)}, {"grey57", RGB(145, 145, 145)}, {"grey58", RGB(148, 148, 148)},
    {"grey59", RGB(150, 150, 150)}, {"grey6", RGB(15, 15, 15)}, {"grey60", RGB(153, 153, 153)},
    {"grey61", RGB(156, 156, 156)}, {"grey62", RGB(158, 158, 158)}, {"grey63", RGB(161, 161, 161)},
    {"grey64", RGB(163, 163, 163)}, {"grey65", RGB(166, 166, 166)}, {"grey66", RGB(168, 168, 168)},
    {"grey67", RGB(171, 171, 171)}, {"grey68", RGB(173, 173, 173)}, {"grey69", RGB(176, 176, 176)},
    {"grey7", RGB(18, 18, 18)}, {"grey70", RGB(179, 179, 179)}, {"grey71", RGB(181, 181, 181)},
    {"grey72", RGB(184, 184, 184)}, {"grey73", RGB(186, 186, 186)}, {"grey74", RGB(189, 189, 189)},
    {"grey75", RGB(191, 191, 191)}, {"grey76", RGB(194, 194, 194)}, {"grey77", RGB(196, 196, 196)},
    {"grey78", RGB(199, 199, 199)}, {"grey79", RGB(201, 201, 201)}, {"grey8", RGB(20, 20, 20)},
    {"grey80", RGB(204, 204, 204)}, {"grey81", RGB(207, 207, 207)}, {"grey82", RGB(209, 209, 209)},
    {"grey83", RGB(212, 212, 212)}, {"grey84", RGB(214, 214, 214)}, {"grey85", RGB(217, 217, 217)},
    {"grey86", RGB(219, 219, 219)}, {"grey87", RGB(222, 222, 222)}, {"grey88", RGB(224, 224, 224)},
    {"grey89", RGB(227, 227, 227)}, {"grey9", RGB(23, 23, 23)}, {"grey90", RGB(229, 229, 229)},
    {"grey91", RGB(232, 232, 232)}, {"grey92", RGB(235, 235, 235)}, {"grey93", RGB(237, 237, 237)},
    {"grey94", RGB(240, 240, 240)}, {"grey95", RGB(242, 242, 242)}, {"grey96", RGB(245, 245, 245)},
    {"grey97", RGB(247, 247, 247)}, {"grey98", RGB(250, 250, 250)}, {"grey99", RGB(252, 252, 252)},
    {"honeydew", RGB(240, 255, 240)}, {"honeydew1", RGB(240, 255, 240)},
    {"honeydew2", RGB(224, 238, 224)}, {"honeydew3", RGB(193, 205, 193)},
    {"honeydew4", RGB(131, 139, 131)}, {"hotpink", RGB(255, 105, 180)},
    {"hotpink1", RGB(255, 110, 180)}, {"hotpink2", RGB(238, 106, 167)},
    {"hotpink3", RGB(205, 96, 144)}, {"hotpink4", RGB(139, 58, 98)},
    {"indianred", RGB(205, 92, 92)}, {"indianred1", RGB(255, 106, 106)},
    {"indianred2", RGB(238, 99, 99)}, {"indianred3", RGB(205, 85, 85)},
    {"indianred4", RGB(139, 58, 58)}, {"ivory", RGB(255, 255, 240)}, {"ivory1", RGB(255, 255, 240)},
    {"ivory2", RGB(238, 238, 224)}, {"ivory3", RGB(205, 205, 193)}, {"ivory4", RGB(139, 139, 131)},
    {"khaki", RGB(240, 230, 140)}, {"khaki1", RGB(255, 246, 143)}, {"khaki2", RGB(238, 230, 133)},
    {"khaki3", RGB(205, 198, 115)}, {"khaki4", RGB(139, 134, 78)}, {"lavender", RGB(230, 230, 250)},
    {"lavenderblush", RGB(255, 240, 245)}, {"lavenderblush1", RGB(255, 240, 245)},
    {"lavenderblush2", RGB(238, 224, 229)}, {"lavenderblush3", RGB(205, 193, 197)},
    {"lavenderblush4", RGB(139, 131, 134)}, {"lawngreen", RGB(124, 252, 0)},
    {"lemonchiffon", RGB(255, 250, 205)}, {"lemonchiffon1", RGB(255, 250, 205)},
    {"lemonchiffon2", RGB(238, 233, 191)}, {"lemonchiffon3", RGB(205, 201, 165)},
    {"lemonchiffon4", RGB(139, 137, 112)}, {"lightblue", RGB(173, 216, 230)},
    {"lightblue1", RGB(191, 239, 255)}, {"lightblue2", RGB(178, 223, 238)},
    {"lightblue3", RGB(154, 192, 205)}, {"lightblue4", RGB(104, 131, 139)},
    {"lightbrown", RGB(235, 190, 85)}, {"lightcoral", RGB(240, 128, 128)},
    {"lightcyan", RGB(224, 255, 255)}, {"lightcyan1", RGB(224, 255, 255)},
    {"lightcyan2", RGB(209, 238, 238)}, {"lightcyan3", RGB(180, 205, 205)},
    {"lightcyan4", RGB(122, 139, 139)}, {"lightgoldenrod", RGB(238, 221, 130)},
    {"lightgoldenrod1", RGB(255, 236, 139)}, {"lightgoldenrod2", RGB(238, 220, 130)},
    {"lightgoldenrod3", RGB(205, 190, 112)}, {"lightgoldenrod4", RGB(139, 129, 76)},
    {"lightgoldenrodyellow", RGB(250, 250, 210)}, {"lightgray", RGB(211, 211, 211)},
    {"lightgreen", RGB(144, 238, 144)}, {"lightgrey", RGB(211, 211, 211)},
    {"lightmagenta", RGB(255, 128, 255)}, {"lightorange", RGB(255, 192, 128)},
    {"lightpink", RGB(255, 182, 193)}, {"lightpink1", RGB(255, 174, 185)},
    {"lightpink2", RGB(238, 162, 173)}, {"lightpink3", RGB(205, 140, 149)},
    {"lightpink4", RGB(139, 95, 101)}, {"lightred", RGB(255, 128, 128)},
    {"lightsalmon", RGB(255, 160, 122)}, {"lightsalmon1", RGB(255, 160, 122)},
    {"lightsalmon2", RGB(238, 149, 114)}, {"lightsalmon3", RGB(205, 129, 98)},
    {"lightsalmon4", RGB(139, 87, 66)}, {"lightseagreen", RGB(32, 178, 170)},
    {"lightskyblue", RGB(135, 206, 250)}, {"lightskyblue1", RGB(176, 226, 255)},
    {"lightskyblue2", RGB(164, 211, 238)}, {"lightskyblue3", RGB(141, 182, 205)},
    {"lightskyblue4", RGB(96, 123, 139)}, {"lightslateblue", RGB(132, 112, 255)},
    {"lightslategray", RGB(119, 136, 153)}, {"lightslategrey", RGB(119, 136, 153)},
    {"lightsteelblue", RGB(176, 196, 222)}, {"lightsteelblue1", RGB(202, 225, 255)},
    {"lightsteelblue2", RGB(188, 210, 238)}, {"lightsteelblue3", RGB(162, 181, 205)},
    {"lightsteelblue4", RGB(110, 123, 139)}, {"lightyellow", RGB(255, 255, 224)},
    {"lightyellow1", RGB(255, 255, 224)}, {"lightyellow2", RGB(238, 238, 209)},
    {"lightyellow3", RGB(205, 205, 180)}, {"lightyellow4", RGB(139, 139, 122)},
    {"limegreen", RGB(50, 205, 50)}, {"linen", RGB(250, 240, 230)}, {"magenta", RGB(255, 0, 255)},
    {"magenta1", RGB(255, 0, 255)}, {"magenta2", RGB(238, 0, 238)}, {"magenta3", RGB(205, 0, 205)},
    {"magenta4", RGB(139, 0, 139)}, {"maroon", RGB(176, 48, 96)}, {"maroon1", RGB(255, 52, 179)},
    {"maroon2", RGB(238, 48, 167)}, {"maroon3", RGB(205, 41, 144)}, {"maroon4", RGB(139, 28, 98)},
    {"mediumaquamarine", RGB(102, 205, 170)}, {"mediumblue", RGB(0, 0, 205)},
    {"mediumorchid", RGB(186, 85, 211)}, {"mediumorchid1", RGB(224, 102, 255)},
    {"mediumorchid2", RGB(209, 95, 238)}, {"mediumorchid3", RGB(180, 82, 205)},
    {"mediumorchid4", RGB(122, 55, 139)}, {"mediumpurple", RGB(147, 112, 219)},
    {"mediumpurple1", RGB(171, 130, 255)}, {"mediumpurple2", RGB(159, 121, 238)},
    {"mediumpurple3", RGB(137, 104, 205)}, {"mediumpurple4", RGB(93, 71, 139)},
    {"mediumseagreen", RGB(60, 179, 113)}, {"mediumslateblue", RGB(123, 104, 238)},
    {"mediumspringgreen", RGB(0, 250, 154)}, {"mediumturquoise", RGB(72, 209, 204)},
    {"mediumvioletred", RGB(199, 21, 133)}, {"midnightblue", RGB(25, 25, 112)},
    {"mintcream", RGB(245, 255, 250)}, {"mistyrose", RGB(255, 228, 225)},
    {"mistyrose1", RGB(255, 228, 225)}, {"mistyrose2", RGB(238, 213, 210)},
    {"mistyrose3", RGB(205, 183, 181)}, {"mistyrose4", RGB(139, 125, 123)},
    {"moccasin", RGB(255, 228, 181)}, {"navajowhite", RGB(255, 222, 173)},
    {"navajowhite1", RGB(255, 222, 173)}, {"navajowhite2", RGB(238, 207, 161)},
    {"navajowhite3", RGB(205, 179, 139)}, {"navajowhite4", RGB(139, 121, 94)},
    {"navy", RGB(0, 0, 128)}, {"navyblue", RGB(0, 0, 128)}, {"oldlace", RGB(253, 245, 230)},
    {"olivedrab", RGB(107, 142, 35)}, {"olivedrab1", RGB(192, 255, 62)},
    {"olivedrab2", RGB(179, 238, 58)}, {"olivedrab3", RGB(154, 205, 50)},
    {"olivedrab4", RGB(105, 139, 34)}, {"orange", RGB(255, 165, 0)}, {"orange1", RGB(255, 165, 0)},
    {"orange2", RGB(238, 154, 0)}, {"orange3", RGB(205, 133, 0)}, {"orange4", RGB(139, 90, 0)},
    {"orangered", RGB(255, 69, 0)}, {"orangered1", RGB(255, 69, 0)},
    {"orangered2", RGB(238, 64, 0)}, {"orangered3", RGB(205, 55, 0)},
    {"orangered4", RGB(139, 37, 0)}, {"orchid", RGB(218, 112, 214)},
    {"orchid1", RGB(255, 131, 250)}, {"orchid2", RGB(238, 122, 233)},
    {"orchid3", RGB(205, 105, 201)}, {"orchid4", RGB(139, 71, 137)},
    {"palegoldenrod", RGB(238, 232, 170)}, {"palegreen", RGB(152, 251, 152)},
    {"palegreen1", RGB(154, 255, 154)}, {"palegreen2", RGB(144, 238, 144)},
    {"palegreen3", RGB(124, 205, 124)}, {"palegreen4", RGB(84, 139, 84)},
    {"paleturquoise", RGB(175, 238, 238)}, {"paleturquoise1", RGB(187, 255, 255)},
    {"paleturquoise2", RGB(174, 238, 238)}, {"paleturquoise3", RGB(150, 205, 205)},
    {"paleturquoise4", RGB(102, 139, 139)}, {"palevioletred", RGB(219, 112, 147)},
    {"palevioletred1", RGB(255, 130, 171)}, {"palevioletred2", RGB(238, 121, 159)},
    {"palevioletred3", RGB(205, 104, 137)}, {"palevioletred4", RGB(139, 71, 93)},
    {"papayawhip", RGB(255, 239, 213)}, {"peachpuff", RGB(255, 218, 185)},
    {"peachpuff1", RGB(255, 218, 185)}, {"peachpuff2", RGB(238, 203, 173)},
    {"peachpuff3", RGB(205, 175, 149)}, {"peachpuff4", RGB(139, 119, 101)},
    {"peru", RGB(205, 133, 63)}, {"pink", RGB(255, 192, 203)}, {"pink1", RGB(255, 181, 197)},
    {"pink2", RGB(238, 169, 184)}, {"pink3", RGB(205, 145, 158)}, {"pink4", RGB(139, 99, 108)},
    {"plum", RGB(221, 160, 221)}, {"plum1", RGB(255, 187, 255)}, {"plum2", RGB(238, 174, 238)},
    {"plum3", RGB(205, 150, 205)}, {"plum4", RGB(139, 102, 139)},
    {"powderblue", RGB(176, 224, 230)}, {"purple", RGB(160, 32, 240)},
    {"purple1", RGB(155, 48, 255)}, {"purple2", RGB(145, 44, 238)}, {"purple3", RGB(125, 38, 205)},
    {"purple4", RGB(85, 26, 139)}, {"red", RGB(255, 0, 0)}, {"red1", RGB(255, 0, 0)},
    {"red2", RGB(238, 0, 0)}, {"red3", RGB(205, 0, 0)}, {"red4", RGB(139, 0, 0)},
    {"rosybrown", RGB(188, 143, 143)}, {"rosybrown1", RGB(255, 193, 193)},
    {"rosybrown2", RGB(238, 180, 180)}, {"rosybrown3", RGB(205, 155, 155)},
    {"rosybrown4", RGB(139, 105, 105)}, {"royalblue", RGB(65, 105, 225)},
    {"royalblue1", RGB(72, 118, 255)}, {"royalblue2", RGB(67, 110, 238)},
    {"royalblue3", RGB(58, 95, 205)}, {"royalblue4", RGB(39, 64, 139)},
    {"saddlebrown", RGB(139, 69, 19)}, {"salmon", RGB(250, 128, 114)},
    {"salmon1", RGB(255, 140, 105)}, {"salmon2", RGB(238, 130, 98)}, {"salmon3", RGB(205, 112, 84)},
    {"salmon4", RGB(139, 76, 57)}, {"sandybrown", RGB(244, 164, 96)},
    {"seagreen", RGB(46, 139, 87)}, {"seagreen1", RGB(84, 255, 159)},
    {"seagreen2", RGB(78, 238, 148)}, {"seagreen3", RGB(67, 205, 128)},
    {"seagreen4", RGB(46, 139, 87)}, {"seashell", RGB(255, 245, 238)},
    {"seashell1", RGB(255, 245, 238)}, {"seashell2", RGB(238, 229, 222)},
    {"seashell3", RGB(205, 197, 191)}, {"seashell4", RGB(139, 134, 130)},
    {"sienna", RGB(160, 82, 45)}, {"sienna1", RGB(255, 130, 71)}, {"sienna2", RGB(238, 121, 66)},
    {"sienna3", RGB(205, 104, 57)}, {"sienna4", RGB(139, 71, 38)}, {"skyblue", RGB(135, 206, 235)},
    {"skyblue1", RGB(135, 206, 255)}, {"skyblue2", RGB(126, 192, 238)},
    {"skyblue3", RGB(108, 166, 205)}, {"skyblue4", RGB(74, 112, 139)},
    {"slateblue", RGB(106, 90, 205)}, {"slateblue1", RGB(131, 111, 255)},
    {"slateblue2", RGB(122, 103, 238)}, {"slateblue3", RGB(105, 89, 205)},
    {"slateblue4", RGB(71, 60, 139)}, {"slategray", RGB(112, 128, 144)},
    {"slategray1", RGB(198, 226, 255)}, {"slategray2", RGB(185, 211, 238)},
    {"slategray3", RGB(159, 182, 205)}, {"slategray4", RGB(108, 123, 139)},
    {"slategrey", RGB(112, 128, 144)}, {"snow", RGB(255, 250, 250)}, {"snow1", RGB(255, 250, 250)},
    {"snow2", RGB(238, 233, 233)}, {"snow3", RGB(205, 201, 201)}, {"snow4", RGB(139, 137, 137)},
    {"springgreen", RGB(0, 255, 127)}, {"springgreen1", RGB(0, 255, 127)},
    {"springgreen2", RGB(0, 238, 118)}, {"springgreen3", RGB(0, 205, 102)},
    {"springgreen4", RGB(0, 139, 69)}, {"steelblue", RGB(70, 130, 180)},
    {"steelblue1", RGB(99, 184, 255)}, {"steelblue2", RGB(92, 172, 238)},
    {"steelblue3", RGB(79, 148, 205)}, {"steelblue4", RGB(54, 100, 139)},
    {"tan", RGB(210, 180, 140)}, {"tan1", RGB(255, 165, 79)}, {"tan2", RGB(238, 154, 73)},
    {"tan3", RGB(205, 133, 63)}, {"tan4", RGB(139, 90, 43)}, {"thistle", RGB(216, 191, 216)},
    {"thistle1", RGB(255, 225, 255)}, {"thistle2", RGB(238, 210, 238)},
    {"thistle3", RGB(205, 181, 205)}, {"thistle4", RGB(139, 123, 139)},
    {"tomato", RGB(255, 99, 71)}, {"tomato1", RGB(255, 99, 71)}, {"tomato2", RGB(238, 92, 66)},
    {"tomato3", RGB(205, 79, 57)}, {"tomato4", RGB(139, 54, 38)}, {"turquoise", RGB(64, 224, 208)},
    {"turquoise1", RGB(0, 245, 255)}, {"turquoise2", RGB(0, 229, 238)},
    {"turquoise3", RGB(0, 197, 205)}, {"turquoise4", RGB(0, 134, 139)},
    {"violet", RGB(238, 130, 238)}, {"violetred", RGB(208, 32, 144)},
    {"violetred1", RGB(255, 62, 150)}, {"violetred2", RGB(238, 58, 140)},
    {"violetred3", RGB(205, 50, 120)}, {"violetred4", RGB(139, 34, 82)},
    {"wheat", RGB(245, 222, 179)}, {"wheat1", RGB(255, 231, 186)}, {"wheat2", RGB(238, 216, 174)},
    {"wheat3", RGB(205, 186, 150)}, {"wheat4", RGB(139, 126, 102)}, {"white", RGB(255, 255, 255)},
    {"whitesmoke", RGB(245, 245, 245)}, {"yellow", RGB(255, 255, 0)}, {"yellow1", RGB(255, 255, 0)},
    {"yellow2", RGB(238, 238, 0)}, {"yellow3", RGB(205, 205, 0)}, {"yellow4", RGB(139, 139, 0)},
    {"yellowgreen", RGB(154, 205, 50)},
};
// clang-format on

// A real number, the whole text.
std::optional<double> Number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// `count` numbers parted by `separator`, each from 0 to its `most`.
std::optional<std::vector<double>> Numbers(std::string_view text, char separator, std::size_t count,
                                           const double* most) {
  std::vector<double> numbers;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    const std::optional<double> number = Number(text.substr(start, end - start));
    if (!number || numbers.size() == count || *number < 0 || *number > most[numbers.size()]) {
      return std::nullopt;
    }
    numbers.push_back(*number);
    start = end + 1;
  }
  if (numbers.size() != count) return std::nullopt;
  return numbers;
}

// Hue (degrees), saturation and value of a colour, as GMT converts them.
std::array<double, 3> RgbToHsv(const std::array<double, 3>& rgb) {
  const double most = std::max({rgb[0], rgb[1], rgb[2]});
  const double least = std::min({rgb[0], rgb[1], rgb[2]});
  const double delta = most - least;
  std::array<double, 3> hsv = {0, most > 0 ? delta / most : 0, most};
  if (hsv[1] == 0) return hsv;
  if (rgb[0] == most) {
    hsv[0] = (rgb[1] - rgb[2]) / delta;
  } else if (rgb[1] == most) {
    hsv[0] = 2 + (rgb[2] - rgb[0]) / delta;
  } else {
    hsv[0] = 4 + (rgb[0] - rgb[1]) / delta;
  }
  hsv[0] *= 60;
  if (hsv[0] < 0) hsv[0] += 360;
  return hsv;
}

std::array<double, 3> HsvToRgb(const std::array<double, 3>& hsv) {
  const double s = hsv[1];
  const double v = hsv[2];
  if (s == 0) return {v, v, v};
  double h = hsv[0];
  while (h >= 360) h -= 360;
  h /= 60;
  const int sector = static_cast<int>(std::floor(h));
  const double f = h - sector;
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0:
      return {v, t, p};
    case 1:
      return {q, v, p};
    case 2:
      return {p, v, t};
    case 3:
      return {p, q, v};
    case 4:
      return {t, p, v};
    default:
      return {v, p, q};
  }
}

PaletteColor FromRgb(const std::array<double, 3>& rgb) { return {rgb, RgbToHsv(rgb), 1}; }

PaletteColor FromHsv(const std::array<double, 3>& hsv) { return {HsvToRgb(hsv), hsv, 1}; }

PaletteColor FromCmyk(const std::vector<double>& cmyk) {
  std::array<double, 3> rgb;
  for (std::size_t c = 0; c < 3; ++c) rgb[c] = (1 - cmyk[c] / 100) * (1 - cmyk[3] / 100);
  return FromRgb(rgb);
}

PaletteColor FromBytes(ColorValue color) {
  return FromRgb({GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0});
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

constexpr double kRgbMost[] = {255, 255, 255};
constexpr double kHsvMost[] = {360, 1, 1};
constexpr double kCmykMost[] = {100, 100, 100, 100};

// One word of a colour, transparency aside.
std::optional<PaletteColor> ParseWord(std::string_view word) {
  if (word.size() == 7 && word[0] == '#') {
    std::array<double, 3> rgb;
    for (std::size_t c = 0; c < 3; ++c) {
      const int high = HexValue(word[1 + 2 * c]);
      const int low = HexValue(word[2 + 2 * c]);
      if (high < 0 || low < 0) return std::nullopt;
      rgb[c] = (high * 16 + low) / 255.0;
    }
    return FromRgb(rgb);
  }
  if (word.find('/') != word.npos) {
    const std::size_t parts =
        static_cast<std::size_t>(std::count(word.begin(), word.end(), '/')) + 1;
    if (parts == 3) {
      const auto rgb = Numbers(word, '/', 3, kRgbMost);
      if (rgb) return FromRgb({(*rgb)[0] / 255, (*rgb)[1] / 255, (*rgb)[2] / 255});
    } else if (parts == 4) {
      const auto cmyk = Numbers(word, '/', 4, kCmykMost);
      if (cmyk) return FromCmyk(*cmyk);
    }
    return std::nullopt;
  }
  if (const std::optional<double> grey = Number(word)) {
    if (*grey < 0 || *grey > 255) return std::nullopt;
    return FromRgb({*grey / 255, *grey / 255, *grey / 255});
  }
  if (word.find('-') != word.npos) {
    const auto hsv = Numbers(word, '-', 3, kHsvMost);
    if (hsv) return FromHsv({(*hsv)[0], (*hsv)[1], (*hsv)[2]});
    return std::nullopt;
  }
  if (const std::optional<ColorValue> named = FindGmtColorName(word)) return FromBytes(*named);
  return std::nullopt;
}

}  // namespace

std::optional<ColorValue> FindGmtColorName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto* found = std::lower_bound(
      std::begin(kGmtColors), std::end(kGmtColors), lower,
      [](const NamedColor& named, const std::string& key) { return named.name < key; });
  if (found == std::end(kGmtColors) || found->name != lower) return std::nullopt;
  return found->color;
}

std::optional<PaletteColor> ParseGmtColor(std::span<const std::string_view> words,
                                          PaletteModel model) {
  if (words.size() == 1) {
    std::string_view word = words[0];
    if (word == "-") return PaletteColor{{}, {}, 0};
    // "@T": T percent transparent.
    double alpha = 1;
    if (const std::size_t at = word.find('@'); at != word.npos) {
      const std::optional<double> percent = Number(word.substr(at + 1));
      if (!percent || *percent < 0 || *percent > 100) return std::nullopt;
      alpha = 1 - *percent / 100;
      word = word.substr(0, at);
    }
    std::optional<PaletteColor> color = ParseWord(word);
    if (color) color->alpha = alpha;
    return color;
  }
  const std::size_t count = model == PaletteModel::kCmyk ? 4 : 3;
  if (words.size() != count) return std::nullopt;
  std::vector<double> numbers;
  const double* most = model == PaletteModel::kCmyk  ? kCmykMost
                       : model == PaletteModel::kHsv ? kHsvMost
                                                     : kRgbMost;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<double> number = Number(words[i]);
    if (!number || *number < 0 || *number > most[i]) return std::nullopt;
    numbers.push_back(*number);
  }
  switch (model) {
    case PaletteModel::kRgb:
      return FromRgb({numbers[0] / 255, numbers[1] / 255, numbers[2] / 255});
    case PaletteModel::kHsv:
      return FromHsv({numbers[0], numbers[1], numbers[2]});
    case PaletteModel::kCmyk:
      return FromCmyk(numbers);
  }
  return std::nullopt;
}

ColorValue BlendPaletteColors(const PaletteColor& low, const PaletteColor& high, double f,
                              bool hsv) {
  std::array<double, 3> rgb;
  if (hsv) {
    std::array<double, 3> blend;
    for (std::size_t c = 0; c < 3; ++c) blend[c] = low.hsv[c] + f * (high.hsv[c] - low.hsv[c]);
    rgb = HsvToRgb(blend);
  } else {
    for (std::size_t c = 0; c < 3; ++c) rgb[c] = low.rgb[c] + f * (high.rgb[c] - low.rgb[c]);
  }
  PaletteColor color{rgb, {}, low.alpha + f * (high.alpha - low.alpha)};
  return PaletteColorValue(color);
}

ColorValue PaletteColorValue(const PaletteColor& color) {
  const auto byte = [](double x) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(RoundHalfEven(x * 255), 0, 255));
  };
  return RGBA(byte(color.rgb[0]), byte(color.rgb[1]), byte(color.rgb[2]), byte(color.alpha));
}

}  // namespace tavrel
