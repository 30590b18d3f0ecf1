/*
 * Tests the reading of STL files into triangle soups and the figures measured from them. A soup is
 * a flat list of doubles, three to a corner and nine to a triangle, with no shared vertices, so
 * whatever connects two triangles has to be found by welding equal corners. Small helpers build
 * cubes, turn or join them, and write them as binary or text files into a temporary folder for
 * readStl. The measuring tests mostly pass soups straight to measure and compare its JSON with
 * figures worked out by hand. The random meshes are checked against a second, slower computation
 * instead.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/mesh/measure.h"
#include "tests/support/TempDir.h"

namespace {

using engine::measure;
using engine::readStl;
using engine::TriangleSoup;
using json = nlohmann::json;
using testing_support::TempDir;
using testing_support::writeFile;

// A closed cube with its corner at (x, y, z), twelve triangles wound outward.
TriangleSoup cube(double side, double x = 0, double y = 0, double z = 0) {
    // Corners 0 to 3 go round the square at z = 0, and 4 to 7 lie directly above them in the same
    // order.
    const double p[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Two triangles to a face. Other tests depend on this order: the first triangle lies in z = 0
    // and starts at the cube's own corner, and the last lies in x = 0, which is why changing or
    // dropping them leaves the volume as it is.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    TriangleSoup soup;
    for (const auto& f : faces)
        for (int c : f) {
            soup.push_back(x + side * p[c][0]);
            soup.push_back(y + side * p[c][1]);
            soup.push_back(z + side * p[c][2]);
        }
    return soup;
}

// Swapping the second and third corner of each triangle turns its winding round and leaves its
// shape alone. Numbers beyond the last whole triangle stay untouched.
TriangleSoup reversed(TriangleSoup soup) {
    for (std::size_t t = 0; t + 9 <= soup.size(); t += 9)
        for (int i = 0; i < 3; ++i) std::swap(soup[t + 3 + i], soup[t + 6 + i]);
    return soup;
}

// Plain concatenation: corners that coincide stay separate copies until measure welds them.
TriangleSoup joined(TriangleSoup a, const TriangleSoup& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Binary STL is an 80-byte header, a 32-bit triangle count and 50 bytes per triangle, so a cube
// takes 84 + 12 * 50 = 684 bytes.
std::string binaryStl(const TriangleSoup& soup) {
    std::string bytes(80, 'h');
    auto put32 = [&](std::uint32_t v) {
        // The shift binds tighter than the mask, so this emits the lowest byte first on any host:
        // 12 becomes 0c 00 00 00.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i) & 0xff));
    };
    put32(static_cast<std::uint32_t>(soup.size() / 9));
    for (std::size_t t = 0; t < soup.size() / 9; ++t) {
        for (int i = 0; i < 3; ++i) put32(0);  // normal
        for (int i = 0; i < 9; ++i) {
            // The format stores 32-bit floats. A soup comes back equal only if its coordinates are
            // exact in a float, as 2.5 and 0.25 are and 0.1 is not.
            float f = static_cast<float>(soup[9 * t + i]);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put32(bits);
        }
        // Two attribute bytes complete the record, 12 + 36 + 2 = 50. They are not zero, so a
        // reader that lost its place by two bytes would produce wrong coordinates.
        bytes += "ab";
    }
    return bytes;
}

std::string textStl(const TriangleSoup& soup) {
    std::ostringstream out;
    // Seventeen significant digits are enough to bring any double back unchanged.
    out.precision(17);
    out << "solid test part\n";
    for (std::size_t t = 0; t < soup.size() / 9; ++t) {
        // Each facet gets the same normal whichever way it faces; the tests compare corners alone.
        out << "  facet normal 0 0 1\n    outer loop\n";
        for (int c = 0; c < 3; ++c)
            out << "      vertex " << soup[9 * t + 3 * c] << " " << soup[9 * t + 3 * c + 1] << " "
                << soup[9 * t + 3 * c + 2] << "\n";
        out << "    endloop\n  endfacet\n";
    }
    out << "endsolid test part\n";
    return out.str();
}

TEST(ReadStl, BinaryAndTextGiveTheSameSoup) {
    TempDir dir;
    // The sides and offsets are exact in binary, so the two formats can be compared with plain
    // equality.
    TriangleSoup soup = cube(2.5, -1, 3, 0.25);
    writeFile(dir / "b.stl", binaryStl(soup));
    writeFile(dir / "t.stl", textStl(soup));
    EXPECT_EQ(readStl((dir / "b.stl").string()), soup);
    EXPECT_EQ(readStl((dir / "t.stl").string()), soup);
}

TEST(ReadStl, BinaryKeepsFloatPrecisionWidened) {
    TempDir dir;
    TriangleSoup soup = {0.1, 0, 0, 1, 0, 0, 0, 1, 0};
    writeFile(dir / "b.stl", binaryStl(soup));
    TriangleSoup read = readStl((dir / "b.stl").string());
    ASSERT_EQ(read.size(), 9u);
    // The nearest float to 0.1 is slightly larger than the double 0.1. Widening keeps that
    // difference, so comparing with 0.1 itself would fail.
    EXPECT_EQ(read[0], static_cast<double>(0.1f));
}

TEST(ReadStl, EmptyBinaryIsAnEmptySoup) {
    TempDir dir;
    // Just 84 bytes with a count of zero. This is a valid empty mesh, whereas a text file without
    // vertices is refused.
    writeFile(dir / "e.stl", binaryStl({}));
    EXPECT_TRUE(readStl((dir / "e.stl").string()).empty());
}

TEST(ReadStl, SizeAloneDecidesBinary) {
    // 134 bytes of text whose bytes 80..83 read as the count 1: taken as binary.
    TempDir dir;
    // Eight characters and 72 spaces fill the 80-byte header exactly, so the next four bytes land
    // where the count belongs.
    std::string text = "solid x " + std::string(72, ' ');
    // The length is given because the bytes contain zeros, at which a plain literal would end. The
    // 50 spaces that follow are the one record the count promises.
    text += std::string("\x01\x00\x00\x00", 4);
    text += std::string(50, ' ');
    ASSERT_EQ(text.size(), 134u);
    writeFile(dir / "x.stl", text);
    EXPECT_EQ(readStl((dir / "x.stl").string()).size(), 9u);
}

TEST(ReadStl, Refusals) {
    TempDir dir;
    std::string truncated = binaryStl(cube(1));
    // The count still says twelve triangles but the last record is seven bytes short, so the file
    // fails as binary, and as text it has no vertex to offer.
    truncated.resize(truncated.size() - 7);
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"no-vertices.stl", "solid empty\nendsolid empty\n"},
        {"short-facet.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                            "endloop\nendfacet\nendsolid s\n"},
        {"missing-coordinate.stl", "solid s\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1\nendsolid\n"},
        {"bad-number.stl", "solid s\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 one 0\nendsolid\n"},
        {"truncated.stl", truncated},
    };
    for (const auto& c : cases) {
        std::string path = (dir / c.name).string();
        writeFile(path, c.content);
        try {
            readStl(path);
            // A failure is recorded without leaving the test, so the remaining files are still
            // tried.
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), path + " is not an STL this can read") << c.name;
        }
    }
}

TEST(ReadStl, TextStopsAtFirstUnreadableNumber) {
    // The vertices before the bad number make whole triangles, so the read succeeds; the
    // vertex after it is never read.
    TempDir dir;
    std::string text = textStl(cube(1)) + "vertex x 2 3\nvertex 3 4 5\n";
    writeFile(dir / "t.stl", text);
    EXPECT_EQ(readStl((dir / "t.stl").string()), cube(1));
}

// What is not a regular file of a sensible size is refused before a byte is read: a pipe
// would block, a device never ends, and a huge file would take its size in memory many times.
TEST(ReadStl, RefusesWhatIsNotASmallRegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.stl").c_str(), 0600), 0);
    // The link is refused under its own path, not under that of the device it points to.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.stl");
    writeFile(dir / "huge.stl", "");
    // One byte over 128 * 2^20, the smallest size that must be refused.
    std::filesystem::resize_file(dir / "huge.stl", (std::uintmax_t{128} << 20) + 1);  // sparse
    const struct {
        std::string path;
        std::string refusal;
    } cases[] = {
        {(dir / "absent.stl").string(), "cannot read {}"},
        {dir.path().string(), "{} is not a regular file"},
        {(dir / "pipe.stl").string(), "{} is not a regular file"},
        {"/dev/zero", "{} is not a regular file"},
        {(dir / "zero.stl").string(), "{} is not a regular file"},
        {(dir / "huge.stl").string(), "{} is larger than the 128 MB an STL this reads may be"},
    };
    for (const auto& c : cases) {
        try {
            readStl(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const std::runtime_error& error) {
            std::string expected = c.refusal;
            // Each refusal holds one {} where the path belongs. Without it find would return npos
            // and replace would throw std::out_of_range.
            expected.replace(expected.find("{}"), 2, c.path);
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
}

TEST(ReadStl, BinaryWithBytesAfterItsRecordsReadsTheDeclaredOnes) {
    TempDir dir;
    // The file is longer than its count accounts for and still counts as binary; only one too
    // short for its count, like the truncated file above, does not.
    writeFile(dir / "b.stl", binaryStl(cube(1)) + "trailing bytes of another writer");
    EXPECT_EQ(readStl((dir / "b.stl").string()), cube(1));
}

TEST(Measure, EmptySoup) {
    // Eight numbers are one short of a triangle, so the second soup counts as empty too, and its
    // numbers must not reach the bounds.
    for (const TriangleSoup& soup : {TriangleSoup{}, TriangleSoup{1, 2, 3, 4, 5, 6, 7, 8}}) {
        json m = measure(soup);
        EXPECT_EQ(m["triangles"], 0);
        EXPECT_EQ(m["volume_mm3"], 0.0);
        EXPECT_EQ(m["area_mm2"], 0.0);
        EXPECT_EQ(m["shells"], 0);
        EXPECT_EQ(m["open_or_inconsistent_edges"], 0);
        EXPECT_EQ(m["degenerate_triangles"], 0);
        EXPECT_EQ(m["watertight"], false);
        EXPECT_EQ(m["inside_out"], false);
        // JSON has no infinity, so dump writes null, while the values held in memory stay
        // infinite: the minimum starts at +inf and the maximum at -inf, and their difference is
        // -inf.
        EXPECT_EQ(m["bounds"].dump(), R"({"max":[null,null,null],"min":[null,null,null],"size":[null,null,null]})");
        double inf = std::numeric_limits<double>::infinity();
        EXPECT_EQ(m["bounds"]["min"][0].get<double>(), inf);
        EXPECT_EQ(m["bounds"]["max"][1].get<double>(), -inf);
        EXPECT_EQ(m["bounds"]["size"][2].get<double>(), -inf);
    }
}

TEST(Measure, KeysAreExactlyThese) {
    json m = measure(cube(1));
    std::vector<std::string> keys;
    // The json object keeps its keys sorted, so the expected list is alphabetical.
    for (const auto& [key, value] : m.items()) keys.push_back(key);
    EXPECT_THAT(keys, testing::ElementsAre("area_mm2", "bounds", "degenerate_triangles", "inside_out",
                                           "open_or_inconsistent_edges", "shells", "triangles", "volume_mm3",
                                           "watertight"));
    // Checked by type because == between json numbers ignores whether they are signed.
    EXPECT_TRUE(m["triangles"].is_number_unsigned());
    EXPECT_TRUE(m["shells"].is_number_unsigned());
}

TEST(Measure, Shapes) {
    TriangleSoup missingOne = cube(2);
    // Drops the last triangle, with area 2 of the cube's 24. Each of its three edges leaves a
    // neighbour's edge without a partner.
    missingOne.resize(missingOne.size() - 9);
    TriangleSoup oneFlipped = cube(2);
    // Swaps the second and third corner of the first triangle. It lies in the plane z = 0 through
    // the origin, so it adds nothing to the volume either way round and 8 is still expected.
    std::swap_ranges(oneFlipped.begin() + 3, oneFlipped.begin() + 6, oneFlipped.begin() + 6);
    const struct {
        const char* name;
        TriangleSoup soup;
        // The volume is expected positive even for the reversed cube; insideOut carries the
        // direction.
        double volume, area;
        // One common corner is enough to make a single shell, so the cubes that touch at a corner
        // count as one.
        unsigned shells;
        bool watertight, insideOut;
        // Faulty edges are counted by direction. A cube has 18 edges including the face diagonals,
        // each run once each way; doubled, all 36 directed edges occur twice and so all are
        // faulty.
        int faulty, degenerate;
    } cases[] = {
        {"cube", cube(3), 27, 54, 1, true, false, 0, 0},
        {"reversed cube", reversed(cube(3)), 27, 54, 1, true, true, 0, 0},
        // The missing face lies in the plane x = 0 through the origin, so it held no volume.
        {"cube missing a triangle", missingOne, 8, 22, 1, false, false, 3, 0},
        // Its three edges now run the same way as its neighbours' and have no reverse.
        {"one triangle flipped", oneFlipped, 8, 24, 1, false, false, 3, 0},
        {"two apart", joined(cube(1), cube(2, 5, 5, 5)), 9, 30, 2, true, false, 0, 0},
        {"two touching at a corner", joined(cube(1), cube(1, 1, 1, 1)), 2, 12, 1, true, false, 0, 0},
        {"the same cube twice", joined(cube(1), cube(1)), 2, 12, 1, false, false, 36, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json m = measure(c.soup);
        EXPECT_EQ(m["triangles"], c.soup.size() / 9);
        EXPECT_DOUBLE_EQ(m["volume_mm3"].get<double>(), c.volume);
        EXPECT_DOUBLE_EQ(m["area_mm2"].get<double>(), c.area);
        EXPECT_EQ(m["shells"], c.shells);
        EXPECT_EQ(m["watertight"], c.watertight);
        EXPECT_EQ(m["inside_out"], c.insideOut);
        EXPECT_EQ(m["open_or_inconsistent_edges"], c.faulty);
        EXPECT_EQ(m["degenerate_triangles"], c.degenerate);
    }
}

TEST(Measure, WeldingWithinHalfAMicrometre) {
    // A cube whose shared corners are each copied with a different sub-micrometre error
    // still welds into a closed shell.
    TriangleSoup soup = cube(10);
    // The largest error is 6 * 0.00006 = 0.00036 mm, below the half micrometre at which a corner
    // would round to the next key. As 7 and 9 share no factor, copies of one corner get different
    // errors.
    for (std::size_t i = 0; i < soup.size(); ++i) soup[i] += (i % 7) * 0.00006;
    json m = measure(soup);
    EXPECT_EQ(m["watertight"], true);
    EXPECT_EQ(m["shells"], 1);

    // Moving one corner by two micrometres opens the edges it shares.
    TriangleSoup apart = cube(10);
    // Only the first triangle's copy of the corner moves; the other triangles keep theirs at the
    // old place.
    apart[0] += 0.002;
    EXPECT_EQ(measure(apart)["watertight"], false);
    EXPECT_GT(measure(apart)["open_or_inconsistent_edges"].get<int>(), 0);
}

TEST(Measure, FarApartCoordinatesWeldTheSame) {
    // Keys too far apart to pack into one integer are welded by comparing them directly.
    TriangleSoup soup = joined(cube(2, 1e12, 1e12, 1e12), cube(2, -1e12, -1e12, -1e12));
    json m = measure(soup);
    EXPECT_EQ(m["shells"], 2);
    EXPECT_EQ(m["watertight"], true);
    // The first two cubes meet in the corner (1e12 + 1, 1, 1) and form one shell. The third, on
    // the far side of the origin, is the second shell and keeps the key range wide.
    TriangleSoup touching = joined(cube(1, 1e12, 0, 0), cube(1, 1e12 + 1, 1, 1));
    EXPECT_EQ(measure(joined(touching, cube(1, -1e12, 0, 0)))["shells"], 2);
}

TEST(Measure, TriangleCollapsingUnderWeldingIsDegenerate) {
    // 5 and 5.0002 both round to the key 5000, so two corners become one. This triangle alone
    // denies watertightness, as no edge is faulty.
    TriangleSoup soup = joined(cube(1), {5, 5, 5, 5.0002, 5, 5, 6, 6, 6});
    json m = measure(soup);
    EXPECT_EQ(m["degenerate_triangles"], 1);
    EXPECT_EQ(m["watertight"], false);
    EXPECT_EQ(m["open_or_inconsistent_edges"], 0);  // it adds no edges
    EXPECT_EQ(m["shells"], 2);                      // but its corners still form a piece
}

TEST(Measure, EdgeSharedByThreeTrianglesCountsBothWays) {
    // Two triangles over the edge (0,0,0)-(1,0,0) one way, one the other way.
    TriangleSoup soup = {0, 0, 0, 1, 0, 0, 0, 1, 0,   //
                         0, 0, 0, 1, 0, 0, 0, 0, 1,   //
                         1, 0, 0, 0, 0, 0, 0, -1, 0};
    json m = measure(soup);
    // The shared edge in both directions, plus the six free edges of the other corners.
    EXPECT_EQ(m["open_or_inconsistent_edges"], 8);
}

TEST(Measure, BoundsAreRoundedAndSizeComesFromRawBounds) {
    TriangleSoup soup = {0.0004, 0, 0, 1.0014, 0, 0, 0, 2.0005, 0};
    json m = measure(soup);
    EXPECT_EQ(m["bounds"]["min"], json::array({0.0, 0.0, 0.0}));
    EXPECT_EQ(m["bounds"]["max"], json::array({1.001, 2.001, 0.0}));
    // 1.0014 - 0.0004 = 1.001 whereas 1.001 - 0 printed; 2.0005 - 0 rounds half away to 2.001.
    EXPECT_DOUBLE_EQ(m["bounds"]["size"][0].get<double>(), 1.001);
    // The third corner also has x 0.0006, so that this is the raw minimum. Subtracting the rounded
    // bounds would give 1.000 where the raw size 1.0008 rounds to 1.001.
    TriangleSoup shifted = {0.0006, 0, 0, 1.0014, 0, 0, 0.0006, 1, 0};
    json n = measure(shifted);
    EXPECT_DOUBLE_EQ(n["bounds"]["min"][0].get<double>(), 0.001);
    EXPECT_DOUBLE_EQ(n["bounds"]["max"][0].get<double>(), 1.001);
    EXPECT_DOUBLE_EQ(n["bounds"]["size"][0].get<double>(), 1.001);  // 1.0008, not 1.001 - 0.001
}

TEST(Measure, AreaSurvivesHugeAndTinyCoordinates) {
    // Both squares leave the range of a double: 1e400 becomes infinity and 1e-400 becomes zero.
    // The area must follow them, and a NaN on the way would fail the comparison.
    for (double scale : {1e200, 1e-200}) {
        TriangleSoup soup = {0, 0, 0, scale, 0, 0, 0, scale, 0};
        double area = scale * scale / 2 * 1000;
        json m = measure(soup);
        EXPECT_DOUBLE_EQ(m["area_mm2"].get<double>(), std::round(area) / 1000) << scale;
    }
}

// The connectivity figures computed the plain way, with ordered maps from welded keys and
// directed edges, to check the faster grouping in measure against.
struct Connectivity {
    unsigned shells = 0;
    int faulty = 0, degenerate = 0;
};

Connectivity plainConnectivity(const TriangleSoup& soup) {
    // Rounds to whole micrometres, the grid on which corners weld: 5.0002 gives 5000.
    auto key = [](double v) { return static_cast<long long>(std::round(v * 1000)); };
    std::map<std::tuple<long long, long long, long long>, unsigned> vertices;
    std::vector<unsigned> ids;
    // size / 9 * 9 drops an incomplete last triangle, so ids always holds whole groups of three.
    for (std::size_t i = 0; i + 2 < soup.size() / 9 * 9; i += 3) {
        auto k = std::make_tuple(key(soup[i]), key(soup[i + 1]), key(soup[i + 2]));
        auto found = vertices.find(k);
        // The new id is the map's size before the insertion, so ids run 0, 1, 2 in order of first
        // appearance and can index parent.
        if (found == vertices.end()) found = vertices.emplace(k, static_cast<unsigned>(vertices.size())).first;
        ids.push_back(found->second);
    }
    Connectivity c;
    std::map<std::pair<unsigned, unsigned>, int> edges;
    std::vector<unsigned> parent(vertices.size());
    for (unsigned i = 0; i < parent.size(); ++i) parent[i] = i;
    // Finds the root of a set and shortens the path as it climbs by hooking each visited entry to
    // its grandparent: in the chain 3, 2, 1, 0 a search from 3 sets parent[3] to 1 and then
    // reaches 0.
    auto find = [&](unsigned x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (std::size_t t = 0; t < ids.size(); t += 3) {
        unsigned a = ids[t], b = ids[t + 1], cc = ids[t + 2];
        // The corners are united before the test for collapse, so a degenerate triangle still
        // belongs to a shell although it adds no edges.
        unsigned r = find(a);
        parent[find(b)] = r;
        parent[find(cc)] = r;
        if (a == b || b == cc || a == cc) {
            ++c.degenerate;
            continue;
        }
        ++edges[{a, b}];
        ++edges[{b, cc}];
        ++edges[{cc, a}];
    }
    for (const auto& [edge, count] : edges) {
        // A sound edge occurs exactly once in each direction. Each directed edge is judged once
        // however often it occurs, so a bad pair present both ways adds two.
        auto reverse = edges.find({edge.second, edge.first});
        if (reverse == edges.end() || count != 1 || reverse->second != 1) ++c.faulty;
    }
    // Shells are counted in a second pass because a root may be hooked under another until the
    // last triangle has been united.
    std::vector<bool> seen(parent.size());
    for (std::size_t t = 0; t < ids.size(); t += 3) {
        unsigned r = find(ids[t]);
        if (!seen[r]) {
            seen[r] = true;
            ++c.shells;
        }
    }
    return c;
}

TEST(Measure, ConnectivityMatchesThePlainComputation) {
    // Random triangles over a small lattice, so that corners weld, edges repeat in both
    // directions and some triangles collapse; jitter below half a micrometre on top.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        // The lattice has 2 to 6 points a side. Its period of 5, the spread's of 2 and the
        // jitter's of 3 share no factor, so thirty rounds meet every combination; every third
        // round has no jitter at all.
        const int lattice = 2 + round % 5;
        std::uniform_int_distribution<int> cell(0, lattice - 1);
        std::uniform_real_distribution<double> jitter(-0.0004, 0.0004);
        TriangleSoup soup;
        const double spread = round % 2 ? 1.0 : 1e9;  // the far one takes the comparing path
        for (int t = 0; t < 60; ++t)
            for (int c = 0; c < 9; ++c) soup.push_back(cell(random) * spread + jitter(random) * (round % 3 != 0));
        SCOPED_TRACE(round);
        Connectivity plain = plainConnectivity(soup);
        json m = measure(soup);
        EXPECT_EQ(m["shells"], plain.shells);
        EXPECT_EQ(m["open_or_inconsistent_edges"], plain.faulty);
        EXPECT_EQ(m["degenerate_triangles"], plain.degenerate);
    }
}

TEST(Measure, RoundTripThroughBinaryFile) {
    TempDir dir;
    // The small cube starts at x = 10, clear of the large one, which ends at 4: volume 64 + 1, two
    // shells and 11 mm across.
    writeFile(dir / "c.stl", binaryStl(joined(cube(4), cube(1, 10, 0, 0))));
    json m = measure(readStl((dir / "c.stl").string()));
    EXPECT_EQ(m["triangles"], 24);
    EXPECT_EQ(m["volume_mm3"], 65.0);
    EXPECT_EQ(m["shells"], 2);
    EXPECT_EQ(m["bounds"]["size"], json::array({11.0, 4.0, 4.0}));
}

}  // namespace
