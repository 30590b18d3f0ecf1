#include "tests/catalogue/SolidOverlap.h"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <Message_Report.hxx>

#include <stdexcept>

namespace catalogue_test {

double commonVolume(const TopoDS_Shape& a, const TopoDS_Shape& b) {
    BRepAlgoAPI_Common common(a, b);
    if (!common.IsDone() || !common.GetReport()->GetAlerts(Message_Fail).IsEmpty())
        throw std::runtime_error("common failed");
    GProp_GProps props;
    BRepGProp::VolumeProperties(common.Shape(), props);
    return props.Mass();
}

}  // namespace catalogue_test
