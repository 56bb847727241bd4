// IZorvanView: the operations of every sign-in screen, in the order they are described.
#pragma once

namespace mirelo {

struct Fault;
struct FaultEvent;

class IZorvanView {
public:
    virtual ~IZorvanView() = default;

    // Controls enabled, busy indicator hidden.
    virtual void procEnableInterface() = 0;
    // Controls disabled, busy indicator shown.
    virtual void procDisableInterface() = 0;
    // Adapts the sizes of the controls to the device's screen.
    virtual void adapterTaillesComposants() = 0;
    // Runs each time the screen becomes the active screen of its tab.
    virtual void viewActivateHandler() = 0;
    // The screen's own layout for the two reference tablets.
    virtual void adapterComposantsGrandeTaille() = 0;
    // Screen-level fault handler: faults the shell routes to the active screen, run while the
    // fault is delivered, before the call's own fault handler.
    virtual void onServiceFault(const FaultEvent &event) = 0;
    // The fault handler attached to each call's promise, run on a later turn.
    virtual void onServiceCallFault(const Fault &fault) = 0;
};

} // namespace mirelo
