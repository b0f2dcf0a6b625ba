// clsMonitor: one monitor's rectangle and work area, in pixels
// of the virtual-screen coordinate system (the primary monitor's top-left
// corner is 0, 0). A plain record: every field is a readable and writable
// 32-bit property, 0 in a new object; clsMonitors fills it.
#pragma once

#include <cstdint>

class clsMonitor {
public:
    // The system's monitor handle; 0 for the single entry made when the
    // system reports no monitor count.
    std::int32_t handle() const noexcept { return m_handle; }
    void handle(std::int32_t lHandle) noexcept { m_handle = lHandle; }

    std::int32_t Height() const noexcept { return m_height; }   // Bottom - Top
    void Height(std::int32_t value) noexcept { m_height = value; }
    std::int32_t Width() const noexcept { return m_width; }     // Right - Left
    void Width(std::int32_t value) noexcept { m_width = value; }

    // The monitor's rectangle; Right and Bottom are exclusive.
    std::int32_t Left() const noexcept { return m_left; }
    void Left(std::int32_t value) noexcept { m_left = value; }
    std::int32_t Right() const noexcept { return m_right; }
    void Right(std::int32_t value) noexcept { m_right = value; }
    std::int32_t Top() const noexcept { return m_top; }
    void Top(std::int32_t value) noexcept { m_top = value; }
    std::int32_t Bottom() const noexcept { return m_bottom; }
    void Bottom(std::int32_t value) noexcept { m_bottom = value; }

    // The work area: the rectangle less task bars and docked tool windows.
    std::int32_t WorkLeft() const noexcept { return m_workLeft; }
    void WorkLeft(std::int32_t value) noexcept { m_workLeft = value; }
    std::int32_t WorkRight() const noexcept { return m_workRight; }
    void WorkRight(std::int32_t value) noexcept { m_workRight = value; }
    std::int32_t WorkTop() const noexcept { return m_workTop; }
    void WorkTop(std::int32_t value) noexcept { m_workTop = value; }
    std::int32_t WorkBottom() const noexcept { return m_workBottom; }
    void WorkBottom(std::int32_t value) noexcept { m_workBottom = value; }

private:
    std::int32_t m_handle = 0;
    std::int32_t m_height = 0;
    std::int32_t m_width = 0;
    std::int32_t m_left = 0;
    std::int32_t m_right = 0;
    std::int32_t m_top = 0;
    std::int32_t m_bottom = 0;
    std::int32_t m_workLeft = 0;
    std::int32_t m_workRight = 0;
    std::int32_t m_workTop = 0;
    std::int32_t m_workBottom = 0;
};
