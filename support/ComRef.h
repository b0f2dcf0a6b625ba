// ComRef: holds one COM reference and releases it when it goes.
#pragma once

template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef()
    {
        if (m_p) m_p->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* operator->() const noexcept { return m_p; }
    T* get() const noexcept { return m_p; }
    T** put() noexcept { return &m_p; }

private:
    T* m_p = nullptr;
};
