#include "tests/support/TestCatalogue.h"

namespace testing_support {
using json = nlohmann::json;

namespace {

const char* kBlock = R"(@name "Test block";
@designation "Test block {width} x {height} {hollow}";
@proven 17;

@parameter width: distance {
  label = "Width"; unit = mm; aspect = form; summary = "Side of the square base";
  default = 10; min = 1; max = 100; step = 1;
}
@parameter height: distance {
  label = "Height"; unit = mm; aspect = form; summary = "Height of the block";
  default = 5; min = 1; max = 100; step = 1;
}
@parameter hollow: toggle {
  label = "Hollow"; aspect = form; summary = "Whether the block is a tray";
  default = 0; off = "solid"; on = "hollow";
}
@parameter clearance: distance {
  label = "Pocket clearance"; unit = mm; aspect = finish; summary = "Extra width of the tray's pocket";
  default = 0; min = 0; max = 1; step = 0.05; fit = hole;
}

@requires width > 2 {
  message = "A width of {width} mm is too narrow";
}

module block(width, height, hollow, clearance, fit_hole) {
  if (hollow > 0) {
    difference() {
      cube(size = [width, width, height]);
      translate(x = 1 - (clearance + fit_hole) / 2, y = 1 - (clearance + fit_hole) / 2, z = 1) {
        cube(size = [width - 2 + clearance + fit_hole, width - 2 + clearance + fit_hole, height]);
      }
    }
  } else {
    cube(size = [width, width, height]);
  }
}
)";

const char* kPlate = R"(@name "Test plate";
@designation "Test plate {size}";
@proven 17;

@parameter size: standard {
  label = "Size"; aspect = form; summary = "Size of the plate";
  default = "tw:M3"; families = tw;
}

module plate(size_d, size_h) {
  cylinder(r = size_d / 2, h = size_h);
}
)";

const char* kSymbols = R"(@name "Symbols";
@designation "-- ** --";
@proven 17;
cube(size = 2);
)";

const char* kChapter = R"({"title": "Test tables", "summary": "Sizes for the test parts.", "order": 1})";

const char* kTable = R"({
  "title": "Test washers",
  "summary": "Sizes of the test plate.",
  "standard": "TW 1:2020",
  "order": 1,
  "family": {"name": "tw", "key": "size", "label": "{size}", "designation": "TW"},
  "columns": [
    {"key": "size", "label": "Size", "type": "text"},
    {"key": "d", "label": "Diameter", "type": "number", "unit": "mm"},
    {"key": "h", "label": "Thickness", "type": "number", "unit": "mm"}
  ],
  "rows": [
    {"size": "M3", "d": 6, "h": 1},
    {"size": "M4", "d": 8, "h": 2}
  ]
})";

json part(const char* id, const char* pack, const char* name, const char* summary, const char* designation,
          json parameters) {
    return {{"id", id},     {"pack", pack},     {"name", name},       {"summary", summary},
            {"category", pack}, {"designation", designation}, {"parameters", std::move(parameters)}};
}

}  // namespace

void publishTestCatalogue(PackService& service, const std::function<void(json&)>& change, bool tableM5,
                          bool offerM5) {
    json table = json::parse(kTable);
    json options = json::array({"tw:M3", {{"value", "tw:M4"}}, "din:M5"});
    if (tableM5) table["rows"].push_back({{"size", "M5"}, {"d", 10}, {"h", 3}});
    if (offerM5) options.push_back("tw:M5");
    TestPack blocks{"blocks",
                    {{"components/block.partlang", kBlock},
                     {"components/plate.partlang", kPlate},
                     {"components/symbols.partlang", kSymbols},
                     {"reference/test/_chapter.json", kChapter},
                     {"reference/test/tw.table.json", table.dump(2)}},
                    {"block", "plate", "symbols"}};
    TestPack extras{"extras", {{"components/readme.partlang", "cube(size = 1);\n"}}, {"nut-holder", "hex-nut", "cap-nut"}};
    service.publish({blocks, extras}, [&](json& index) {
        index["parts"] = json::array({
            part("block", "blocks", "Test block", "A solid or hollow block for nuts", "Test block {width} x {height} {hollow}",
                 json::array({{{"name", "width"}, {"type", "distance"}, {"default", 10}},
                              {{"name", "height"}, {"type", "distance"}, {"default", 5}},
                              {{"name", "hollow"}, {"type", "toggle"}, {"default", 0}},
                              {{"name", "clearance"}, {"type", "distance"}, {"default", 0}}})),
            part("plate", "blocks", "Test plate", "Round plate, M3 or M4", "Test plate {size}",
                 json::array({{{"name", "size"},
                               {"type", "standard"},
                               {"options", options}}})),
            part("symbols", "blocks", "Symbols", "A part with no letters in its designation", "-- ** --",
                 json::array()),
            part("nut-holder", "extras", "Holder", "Keeps things in place", "Holder", json::array()),
            part("hex-nut", "extras", "Hex nut", "Regular", "Hex nut", json::array()),
            part("cap-nut", "extras", "Cap nut", "Domed", "Cap nut", json::array()),
        });
        if (change) change(index);
    });
}

}  // namespace testing_support
