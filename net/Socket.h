// The socket control "Tavelin.Socket": what a window holds to use one socket
// object (cmSocket). Every property and method is handed to the object
// unchanged, errors included, with optional arguments left out staying left
// out; every event of the object is raised again at once with the control's
// index in front, Description and CancelDisplay of Error by reference both
// ways. Beyond that the control has a fixed size of 420 x 420 twips and five
// persisted properties with their defaults. It draws nothing and has no
// window of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/CSocketMaster.h"
#include "net/DesignProperties.h"
#include "support/Variant.h"

// The control's events: those of the socket object with the index of the
// control (its place in the holding window's control array) in front.
struct SocketControlEvents {
    std::function<void(std::int16_t Index)> CloseSck;
    std::function<void(std::int16_t Index)> Connect;
    std::function<void(std::int16_t Index, long requestID)> ConnectionRequest;
    std::function<void(std::int16_t Index, long bytesTotal)> DataArrival;
    std::function<void(std::int16_t Index, std::int16_t number, std::wstring& Description, long sCode,
                       const std::wstring& Source, const std::wstring& HelpFile, long HelpContext,
                       bool& CancelDisplay)>
        Error;
    std::function<void(std::int16_t Index)> SendComplete;
    std::function<void(std::int16_t Index, long bytesSent, long bytesRemaining)> SendProgress;
};

// A member's one-line help text; nullptr where the member has none.
struct MemberDescription {
    const wchar_t* Member;
    const wchar_t* Description;
};

class Socket {
public:
    static constexpr const wchar_t* ClassName = L"Tavelin.Socket";
    // The control's fixed width and height.
    static constexpr long SizeTwips = 420;

    // A control outside a control array raises its events with Index 0.
    explicit Socket(std::int16_t Index = 0);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SocketControlEvents Events;
    std::int16_t Index() const noexcept { return m_index; }

    // Properties, in the order of the control's interface.
    long RemotePort() const;
    void RemotePort(long lngPort);
    std::wstring RemoteHost() const;
    void RemoteHost(const std::wstring& strHost);
    std::wstring RemoteHostIP() const;
    long LocalPort() const;
    void LocalPort(long lngPort);
    long State() const;
    std::wstring LocalHostName() const;
    std::wstring LocalIP() const;
    long BytesReceived() const;
    long SocketHandle() const;
    std::wstring Tag() const;
    void Tag(const std::wstring& strTag);
    long Protocol() const;
    void Protocol(long enmProtocol);

    // Methods; the arguments are those of CSocketMaster.
    void Accept(long& requestID);
    void Bind(const std::optional<Variant>& LocalPort = std::nullopt,
              const std::optional<Variant>& LocalIP = std::nullopt);
    void CloseSck();
    void Connect(const std::optional<Variant>& RemoteHost = std::nullopt,
                 const std::optional<Variant>& RemotePort = std::nullopt);
    void Bind_Connect(const std::optional<Variant>& LocalIP = std::nullopt,
                      const std::optional<Variant>& RemoteHost = std::nullopt,
                      const std::optional<Variant>& RemotePort = std::nullopt);
    // maxLen == nullptr means left out, and reaches the object so.
    void GetData(Variant& data, const std::optional<Variant>& varType = std::nullopt, Variant* maxLen = nullptr);
    void Listen();
    void PeekData(Variant& data, const std::optional<Variant>& varType = std::nullopt, Variant* maxLen = nullptr);
    void SendData(const Variant& data);

    // The persisted properties "LocalPort", "Protocol", "RemoteHost",
    // "RemotePort" and "Tag", in that order. Reading assigns each through the
    // property write above (absent ones with their defaults); writing stores
    // only those that differ from their defaults.
    void LoadDesign(const DesignProperties& design);
    void SaveDesign(DesignProperties& design) const;

    // Size in twips. Any resize puts it back to 420 x 420.
    long Width() const noexcept { return m_width; }
    long Height() const noexcept { return m_height; }
    void Resize(long Width, long Height);

    // Help texts of the properties and methods, and of the events, in the
    // order of the control's interface.
    static const std::vector<MemberDescription>& MemberDescriptions();
    static const std::vector<MemberDescription>& EventDescriptions();

private:
    void OnResize() noexcept;

    std::int16_t m_index;
    long m_width = SizeTwips;
    long m_height = SizeTwips;
    std::unique_ptr<CSocketMaster> cmSocket;
};
