#include "tests/catalogue/CatalogueMesh.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <set>

namespace catalogue_test {

namespace fs = std::filesystem;

Mesh readMesh(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Mesh mesh;
    if (bytes.size() < 84) return mesh;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    if (bytes.size() < 84 + size_t(count) * 50) return mesh;
    mesh.triangles = count;
    std::map<std::array<long long, 3>, size_t> ids;
    for (uint32_t t = 0; t < count; ++t) {
        std::array<size_t, 3> tri{};
        for (int c = 0; c < 3; ++c) {
            float xyz[3];
            std::memcpy(xyz, bytes.data() + 84 + size_t(t) * 50 + 12 + c * 12, 12);
            std::array<long long, 3> key{};
            for (int a = 0; a < 3; ++a) {
                mesh.min[a] = std::min(mesh.min[a], double(xyz[a]));
                mesh.max[a] = std::max(mesh.max[a], double(xyz[a]));
                key[a] = std::llround(double(xyz[a]) * 1000.0);
            }
            const auto [it, added] = ids.emplace(key, mesh.vertices.size());
            if (added) mesh.vertices.push_back({xyz[0], xyz[1], xyz[2]});
            tri[c] = it->second;
        }
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) ++mesh.degenerate;
        mesh.corners.push_back(tri);
    }
    // closed and consistently wound: every directed edge once, and its reverse once
    std::map<std::pair<size_t, size_t>, int> edges;
    for (const auto& tri : mesh.corners)
        for (int c = 0; c < 3; ++c) ++edges[{tri[c], tri[(c + 1) % 3]}];
    for (const auto& [edge, n] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        if (n != 1 || back == edges.end() || back->second != 1) ++mesh.faultyEdges;
    }
    // connected pieces
    std::vector<size_t> parent(mesh.vertices.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::function<size_t(size_t)> find = [&](size_t v) { return parent[v] == v ? v : parent[v] = find(parent[v]); };
    for (const auto& tri : mesh.corners) {
        parent[find(tri[1])] = find(tri[0]);
        parent[find(tri[2])] = find(tri[0]);
    }
    for (size_t v = 0; v < parent.size(); ++v) mesh.shells += find(v) == v;
    return mesh;
}

namespace {

double radius(const Vec3& p) { return std::hypot(p[0], p[1]); }

}  // namespace

std::vector<Vec3> outerLoop(const Mesh& mesh, double z) {
    // Each crossing point lies on a mesh edge, named by its two vertices; a triangle that
    // the plane cuts joins the two crossings on its sides.
    using EdgeKey = std::pair<size_t, size_t>;
    std::map<EdgeKey, Vec3> points;
    std::map<EdgeKey, std::vector<EdgeKey>> links;
    for (const auto& tri : mesh.corners) {
        std::vector<EdgeKey> cut;
        for (int c = 0; c < 3; ++c) {
            const size_t a = tri[c], b = tri[(c + 1) % 3];
            const double za = mesh.vertices[a][2] - z, zb = mesh.vertices[b][2] - z;
            if ((za < 0) == (zb < 0)) continue;
            const EdgeKey key{std::min(a, b), std::max(a, b)};
            const double f = za / (za - zb);
            const Vec3& pa = mesh.vertices[a];
            const Vec3& pb = mesh.vertices[b];
            points[key] = {pa[0] + f * (pb[0] - pa[0]), pa[1] + f * (pb[1] - pa[1]), z};
            cut.push_back(key);
        }
        if (cut.size() != 2) continue;
        links[cut[0]].push_back(cut[1]);
        links[cut[1]].push_back(cut[0]);
    }
    std::set<EdgeKey> visited;
    std::vector<Vec3> best;
    double bestRadius = -1;
    for (const auto& [start, unused] : links) {
        if (visited.count(start)) continue;
        std::vector<Vec3> loop;
        double reach = 0;
        EdgeKey previous = start, current = start;
        while (visited.insert(current).second) {
            loop.push_back(points[current]);
            reach = std::max(reach, radius(points[current]));
            const auto& next = links[current];
            const EdgeKey step = next[0] == previous && next.size() > 1 ? next[1] : next[0];
            previous = current;
            current = step;
        }
        if (reach > bestRadius) bestRadius = reach, best = std::move(loop);
    }
    return best;
}

double largestRadius(const std::vector<Vec3>& loop) {
    double r = 0;
    for (const auto& p : loop) r = std::max(r, radius(p));
    return r;
}

double smallestRadius(const std::vector<Vec3>& loop) {
    double r = 1e300;
    for (const auto& p : loop) r = std::min(r, radius(p));
    return r;
}

int bumpsAround(const std::vector<Vec3>& loop) {
    const double middle = (largestRadius(loop) + smallestRadius(loop)) / 2;
    int bumps = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const bool before = radius(loop[(i + loop.size() - 1) % loop.size()]) > middle;
        bumps += !before && radius(loop[i]) > middle;
    }
    return bumps;
}

namespace {

// A triangle's normal, as long as twice its area.
Vec3 areaNormal(const Mesh& mesh, const std::array<size_t, 3>& tri) {
    const Vec3& a = mesh.vertices[tri[0]];
    const Vec3& b = mesh.vertices[tri[1]];
    const Vec3& c = mesh.vertices[tri[2]];
    const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Faces on the bed face down by right. A face 45 degrees from upright has n.z = -sin 45;
// a meshed 45 degree cone's facets, chords of its circles, lean up to about a degree
// further, so the limit is sin 47.
constexpr double kSteepestDown = -0.7314;

}  // namespace

double overhangArea(const Mesh& mesh, const std::function<bool(const Vec3& centre)>& allowed, Vec3* where) {
    double area = 0, largest = 0;
    for (const auto& tri : mesh.corners) {
        const Vec3& a = mesh.vertices[tri[0]];
        const Vec3& b = mesh.vertices[tri[1]];
        const Vec3& c = mesh.vertices[tri[2]];
        const Vec3 n = areaNormal(mesh, tri);
        const double twiceArea = length(n);
        if (twiceArea == 0) continue;
        const Vec3 centre{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
        if (centre[2] < mesh.min[2] + 1e-3 || n[2] / twiceArea >= kSteepestDown) continue;
        if (allowed && allowed(centre)) continue;
        area += twiceArea / 2;
        if (where && twiceArea / 2 > largest) largest = twiceArea / 2, *where = centre;
    }
    return area;
}

double closingRoof(const Mesh& mesh, Vec3* where) {
    // each edge with the triangles on it and, per triangle, its corner off the edge
    std::map<std::pair<size_t, size_t>, std::vector<std::pair<size_t, size_t>>> sides;
    for (size_t t = 0; t < mesh.corners.size(); ++t) {
        const auto& tri = mesh.corners[t];
        for (int c = 0; c < 3; ++c) {
            const size_t a = tri[c], b = tri[(c + 1) % 3];
            sides[{std::min(a, b), std::max(a, b)}].push_back({t, tri[(c + 2) % 3]});
        }
    }
    // How far a face that faces down, no further than an overhang may, grows out over
    // the layer below for each unit of height: the tangent of its lean from upright,
    // pointing the way it faces. Nothing for any other face.
    auto growth = [&](const Vec3& n) -> std::optional<std::array<double, 2>> {
        const double z = n[2] / length(n), across = std::hypot(n[0], n[1]);
        if (z >= 0 || z < kSteepestDown) return std::nullopt;
        const double tangent = -z / std::sqrt(1 - z * z);
        return std::array<double, 2>{tangent * n[0] / across, tangent * n[1] / across};
    };
    double steepest = 0;
    for (const auto& [edge, faces] : sides) {
        if (faces.size() != 2) continue;
        const Vec3 n1 = areaNormal(mesh, mesh.corners[faces[0].first]);
        const Vec3 n2 = areaNormal(mesh, mesh.corners[faces[1].first]);
        const auto grow1 = growth(n1), grow2 = growth(n2);
        if (!grow1 || !grow2) continue;
        // concave: the second face's far corner stands out of the first face's plane
        const Vec3& a = mesh.vertices[edge.first];
        const Vec3& d = mesh.vertices[faces[1].second];
        const double out = (n1[0] * (d[0] - a[0]) + n1[1] * (d[1] - a[1]) + n1[2] * (d[2] - a[2])) / length(n1);
        // faces growing the same way (the facets of a cone) close nothing between them
        const double closing = std::hypot((*grow1)[0] - (*grow2)[0], (*grow1)[1] - (*grow2)[1]);
        if (out < 1e-4 || closing <= steepest) continue;
        steepest = closing;
        const Vec3& b = mesh.vertices[edge.second];
        if (where) *where = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    }
    return steepest;
}

}  // namespace catalogue_test
