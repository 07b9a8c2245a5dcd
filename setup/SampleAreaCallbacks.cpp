/*
 * Edits the specimen's cross-section and saves it for converting readings. Opening the panel
 * copies Test.SampleInfo into TempSampleInfo, and the callbacks then work on that copy. Dimensions
 * and area are kept both in the units shown and in a base unit, inches and square inches, so
 * changing a unit only converts the display. An area comes either from the dimensions or from
 * direct entry, which dims the dimension fields. Save checks the copy, publishes it under the data
 * lock, refreshes the limit scales and writes an audit note.
 */
#include "setup/SampleAreaCallbacks.h"

#include <cstdio>

#include "Strandline.h"
#include "limits/LimitFunctions.h"
#include "measure/Audit.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "records/Globals.h"
#include "setup/Help.h"

namespace {

// These values are stored in SampleShape and looked up in the shape ring, so they must match the
// ring's entries.
enum { SHAPE_RECTANGLE = 0, SHAPE_TUBE = 1, SHAPE_DIRECT = 2 };

constexpr double kPi = 3.14159265;

const int kDimensionControls[] = {SAMPLEAREAPANEL_WIDTH, SAMPLEAREAPANEL_WIDTHUNIT,
                                  SAMPLEAREAPANEL_THICKNESS, SAMPLEAREAPANEL_THICKNESSUNIT};

void SelectByValue(int panel, int control, int value) {
  int index = 0;
  // A value without an entry in the ring leaves the current selection alone.
  if (GetIndexFromValue(panel, control, &index, value) >= 0) SetCtrlIndex(panel, control, index);
}

void DimDimensions(int dimmed) {
  for (int control : kDimensionControls) SetCtrlAttribute(samplearea, control, ATTR_DIMMED, dimmed);
}

// The dimension labels of a rectangle or a tube, and the dimensions usable.
void ShowDimensionsFor(int shape) {
  const bool tube = shape == SHAPE_TUBE;
  SetCtrlAttribute(samplearea, SAMPLEAREAPANEL_WIDTH, ATTR_LABEL_TEXT,
                   tube ? "Outer Diameter:" : "Width:    ");
  SetCtrlAttribute(samplearea, SAMPLEAREAPANEL_THICKNESS, ATTR_LABEL_TEXT,
                   tube ? "Inner Diameter:" : "Thickness:");
  DimDimensions(0);
}

void ShowArea() {
  // Worked out from the base area, so it follows the current area unit whatever Area last held.
  DisplayFloatValue(samplearea, SAMPLEAREAPANEL_AREA,
                    TempSampleInfo.BaseToArea * TempSampleInfo.SampleArea);
}

// After a dimension or shape change: the new area, or the popup when the tube cannot be.
void RecalculateAndShow() {
  // On failure the displayed area and SampleArea keep their previous values, although the new
  // dimensions are already in the copy.
  if (CalculateArea(TempSampleInfo.SampleShape) != 0) {
    MessagePopup("Dimension Error",
                 "Inner Diameter cannot be greater than or equal to Outer Diameter.");
    return;
  }
  ShowArea();
}

}  // namespace

double GetLengthConvertFactor(int from, int to) {
  // Rows are the source unit and columns the target, in the order inch, centimetre, millimetre.
  // From 0 to 2 gives 25.4, so 2 inches become 50.8 mm.
  static const double table[3][3] = {
      {1.0, 2.54, 25.4}, {0.3937007874015748, 1.0, 10.0}, {0.03937007874015748, 0.1, 1.0}};
  // The source is tested first, so two invalid codes give 1.0; an invalid target alone gives 0.0,
  // which turns the converted value into zero.
  if (from < 0 || from > 2) return 1.0;
  if (to < 0 || to > 2) return 0.0;
  return table[from][to];
}

double GetAreaConvertFactor(int from, int to) {
  // Same layout as the length table with squared factors: from 0 to 1 gives 6.4516, which is 2.54
  // times 2.54.
  static const double table[3][3] = {
      {1.0, 6.4516, 645.16}, {0.1550003100006, 1.0, 100.0}, {0.0015500031, 0.01, 1.0}};
  if (from < 0 || from > 2) return 1.0;
  if (to < 0 || to > 2) return 0.0;
  return table[from][to];
}

void LoadTestSamplePanel(void) {
  const int editable[] = {SAMPLEAREAPANEL_WIDTH,     SAMPLEAREAPANEL_WIDTHUNIT,
                          SAMPLEAREAPANEL_THICKNESS, SAMPLEAREAPANEL_THICKNESSUNIT,
                          SAMPLEAREAPANEL_AREA,      SAMPLEAREAPANEL_AREAUNIT};
  for (int control : editable) SetCtrlAttribute(samplearea, control, ATTR_CTRL_MODE, VAL_NORMAL);
  const SampleInfoRecord& info = TempSampleInfo;
  SelectByValue(samplearea, SAMPLEAREAPANEL_SHAPE, info.SampleShape);
  // A directly entered area has no dimensions to edit; the other shapes also need their labels
  // set.
  if (info.SampleShape == SHAPE_DIRECT)
    DimDimensions(1);
  else
    ShowDimensionsFor(info.SampleShape);
  DisplayFloatValue(samplearea, SAMPLEAREAPANEL_WIDTH, info.Width);
  DisplayFloatValue(samplearea, SAMPLEAREAPANEL_THICKNESS, info.Thickness);
  DisplayFloatValue(samplearea, SAMPLEAREAPANEL_AREA, info.Area);
  SelectByValue(samplearea, SAMPLEAREAPANEL_WIDTHUNIT, info.WidthUnit);
  SelectByValue(samplearea, SAMPLEAREAPANEL_THICKNESSUNIT, info.ThicknessUnit);
  SelectByValue(samplearea, SAMPLEAREAPANEL_AREAUNIT, info.AreaUnit);
}

int CalculateArea(int shape) {
  SampleInfoRecord& info = TempSampleInfo;
  GetCtrlVal(samplearea, SAMPLEAREAPANEL_WIDTH, &info.Width);
  DisplayFloatValue(samplearea, SAMPLEAREAPANEL_WIDTH, info.Width);
  GetCtrlVal(samplearea, SAMPLEAREAPANEL_THICKNESS, &info.Thickness);
  DisplayFloatValue(samplearea, SAMPLEAREAPANEL_THICKNESS, info.Thickness);
  // Both dimensions are brought to inches first, so they may be typed in different units. A width
  // of 0.5 in and a thickness of 2.54 cm give 0.5 and 1.0, hence 0.5 sq in.
  info.WidthBase = info.WidthToBase * info.Width;
  info.ThicknessBase = info.ThicknessToBase * info.Thickness;

  if (shape == SHAPE_RECTANGLE) {
    info.SampleArea = info.WidthBase * info.ThicknessBase;
  } else if (shape == SHAPE_TUBE) {
    // Equal diameters are refused too, since the wall would have no area. The base values are
    // compared because the two units may differ.
    if (info.WidthBase <= info.ThicknessBase) return -1;
    const double outer = info.WidthBase / 2;
    const double inner = info.ThicknessBase / 2;
    // The outer circle less the inner one: diameters of 2 and 1 inches give radii of 1 and 0.5 and
    // an area of about 2.356 sq in.
    info.SampleArea = outer * outer * kPi - inner * inner * kPi;
  }
  // A direct shape passes both branches, so its SampleArea is kept and only converted again.
  info.Area = info.BaseToArea * info.SampleArea;
  return 0;
}

int CheckSampleParameters(void) {
  const SampleInfoRecord& info = TempSampleInfo;
  // Written as a negated comparison so that a NaN is refused along with zero and negative values.
  if (info.SampleShape == SHAPE_RECTANGLE && !(info.Width > 0 && info.Thickness > 0)) {
    MessagePopup("Sample Area Error",
                 "Sample Width and/or Thick cannot be zero.  Please enter valid data.");
    return -1;
  }
  // An inner diameter of 0 is accepted, which describes a solid round bar. This check also catches
  // a tube that CalculateArea refused, because the base dimensions were updated before it
  // returned.
  if (info.SampleShape == SHAPE_TUBE &&
      !(info.Width > 0 && info.Thickness >= 0 && info.ThicknessBase < info.WidthBase)) {
    MessagePopup("Sample Area Error",
                 "A circular sample cannot have its inner diameter greater than or equal to its "
                 "outer diameter.  Please enter valid numbers for these parameters.");
    return -1;
  }
  // Applies to all shapes and is the only check a direct area gets; Save divides by this value
  // afterwards.
  if (!(info.SampleArea > 0)) {
    MessagePopup("Sample Area Error", "Sample Area cannot be zero.  Please enter valid data.");
    return -1;
  }
  return 0;
}

void CVICALLBACK MenuEditSampleAreaCallback(int, int, void*, int) {
  {
    // The lock keeps the copy consistent with a save or another holder of the same lock.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    TempSampleInfo = Test.SampleInfo;
  }
  LoadTestSamplePanel();
  DisplayPanel(samplearea);
}

int CVICALLBACK SampleShapeCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  int shape = 0;
  GetCtrlVal(panel, control, &shape);
  TempSampleInfo.SampleShape = shape;
  // Switching to direct entry keeps the last area as the starting value, so nothing is
  // recalculated.
  if (shape == SHAPE_DIRECT) {
    DimDimensions(1);
    return 0;
  }
  ShowDimensionsFor(shape);
  RecalculateAndShow();
  return 0;
}

int CVICALLBACK SampleWidthCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) RecalculateAndShow();
  return 0;
}

int CVICALLBACK SampleThicknessCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) RecalculateAndShow();
  return 0;
}

int CVICALLBACK ShapeUnitCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  SampleInfoRecord& info = TempSampleInfo;
  GetCtrlVal(panel, control, &info.WidthUnit);
  info.WidthToBase = GetLengthConvertFactor(info.WidthUnit, 0);
  info.BaseToWidth = GetLengthConvertFactor(0, info.WidthUnit);
  // Converted from the base width, so the specimen keeps its size: 1 inch shown in centimetres
  // becomes 2.54. The area needs no recalculation for the same reason.
  info.Width = info.BaseToWidth * info.WidthBase;
  DisplayFloatValue(panel, SAMPLEAREAPANEL_WIDTH, info.Width);
  return 0;
}

int CVICALLBACK ShapeUnit2CB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  SampleInfoRecord& info = TempSampleInfo;
  GetCtrlVal(panel, control, &info.ThicknessUnit);
  info.ThicknessToBase = GetLengthConvertFactor(info.ThicknessUnit, 0);
  info.BaseToThickness = GetLengthConvertFactor(0, info.ThicknessUnit);
  // The thickness is likewise derived from its base value, independently of the width's unit.
  info.Thickness = info.BaseToThickness * info.ThicknessBase;
  DisplayFloatValue(panel, SAMPLEAREAPANEL_THICKNESS, info.Thickness);
  return 0;
}

int CVICALLBACK AreaUnitCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  SampleInfoRecord& info = TempSampleInfo;
  GetCtrlVal(panel, control, &info.AreaUnit);
  info.BaseToArea = GetAreaConvertFactor(0, info.AreaUnit);
  info.AreaToBase = GetAreaConvertFactor(info.AreaUnit, 0);
  // SampleArea stays in square inches; only the factors and the displayed figure change.
  info.Area = info.BaseToArea * info.SampleArea;
  ShowArea();
  return 0;
}

int CVICALLBACK SampleAreaCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  SampleInfoRecord& info = TempSampleInfo;
  double typed = 0.0;
  GetCtrlVal(panel, control, &typed);
  // The unit is read again with the number, so both conversion factors belong to the unit the
  // value was typed in.
  GetCtrlVal(panel, SAMPLEAREAPANEL_AREAUNIT, &info.AreaUnit);
  info.AreaToBase = GetAreaConvertFactor(info.AreaUnit, 0);
  info.BaseToArea = GetAreaConvertFactor(0, info.AreaUnit);
  const double area = info.AreaToBase * typed;
  // Compared in the base unit: 10 sq cm becomes 1.5500031 sq in. An unchanged area raises no
  // question.
  if (area == info.SampleArea) return 0;

  // There are no dimensions to contradict a direct area, so it is taken without asking.
  if (info.SampleShape == SHAPE_DIRECT) {
    info.Area = typed;
    info.SampleArea = area;
    return 0;
  }
  const char* question =
      info.SampleShape == SHAPE_RECTANGLE
          ? "The Area entered does not match the Area calculated using the width and "
            "thickness.\nDo you want to use this Area rather that the calculated area?"
          : "The Area entered does not match the Area calculated using\nthe Outer Diameter and "
            "Inner Diameter.\nDo you want to use this Area rather that the calculated area?";
  if (ConfirmPopup("Sample Area", question) == 1) {
    info.Area = info.BaseToArea * area;
    info.SampleArea = area;
    DimDimensions(1);
    // Accepting an area that disagrees with the dimensions turns the shape into direct entry, so a
    // later recalculation will not overwrite it.
    info.SampleShape = SHAPE_DIRECT;
    SelectByValue(panel, SAMPLEAREAPANEL_SHAPE, SHAPE_DIRECT);
  } else {
    // On refusal the calculated area replaces the typed one in the display.
    DisplayFloatValue(panel, control, info.Area);
    DimDimensions(0);
  }
  return 0;
}

int CVICALLBACK SaveSampleAreaCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  if (CheckSampleParameters() != 0) return 0;
  // The reciprocal of the area in square inches, so 0.5 sq in gives a factor of 2. The check above
  // must come first, as it rules out a zero divisor.
  TempSampleInfo.PSIFactor = 1.0 / TempSampleInfo.SampleArea;
  double before = 0;
  {
    // The data receive timer divides every reading by this area while streaming goes on.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // Read under the same lock as the replacement, so the audit note holds the very value that was
    // overwritten.
    before = Test.SampleInfo.SampleArea;
    Test.SampleInfo = TempSampleInfo;
  }
  // Must follow the assignment, because the limit scales are computed from Test.
  SetLimitScaleFactors(&Cell, &Test, &UserPrefs);
  char was[64], now[64];
  std::snprintf(was, sizeof was, "%.6g sq in", before);
  std::snprintf(now, sizeof now, "%.6g sq in", TempSampleInfo.SampleArea);
  AuditNote("sample area saved", "sample area", was, now);
  return 0;
}

int CVICALLBACK SampleAreaOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  // Closing does not save: edits made since the last Save stay in the copy, which the next opening
  // overwrites.
  if (event == EVENT_COMMIT) HidePanel(samplearea);
  return 0;
}
