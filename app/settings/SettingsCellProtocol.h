#pragma once
// SettingsCellProtocol: what the settings table asks of every settings row:
// the selected or normal look, and a flash that draws the eye to the row.
// Threading: main thread only.

class SettingsCellProtocol {
public:
    virtual ~SettingsCellProtocol() = default;
    virtual void setSelectedSettingCell(bool selected, bool animated) = 0;
    virtual void highlightCell() = 0;
};
