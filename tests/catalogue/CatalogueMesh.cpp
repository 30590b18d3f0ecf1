#include "tests/catalogue/CatalogueMesh.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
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

double overhangArea(const Mesh& mesh, const std::function<bool(const Vec3& centre)>& allowed, Vec3* where) {
    double area = 0, largest = 0;
    for (const auto& tri : mesh.corners) {
        const Vec3& a = mesh.vertices[tri[0]];
        const Vec3& b = mesh.vertices[tri[1]];
        const Vec3& c = mesh.vertices[tri[2]];
        const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length == 0) continue;
        const Vec3 centre{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
        // Faces on the bed face down by right. A face 45 degrees from upright has
        // n.z = -sin 45; a meshed 45 degree cone's facets, chords of its circles, lean
        // up to about a degree further, so the limit is sin 47.
        if (centre[2] < mesh.min[2] + 1e-3 || n[2] / length >= -0.7314) continue;
        if (allowed && allowed(centre)) continue;
        area += length / 2;
        if (where && length / 2 > largest) largest = length / 2, *where = centre;
    }
    return area;
}

}  // namespace catalogue_test
