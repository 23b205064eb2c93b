#pragma once

#include <QObject>

namespace Vorel {

// The calls a shared object makes into its observers, any of which may let go of it:
// an object orphaned meanwhile (its last observer gone) is freed only once the
// outermost of those calls has returned.
class CallOuts
{
public:
    explicit CallOuts(QObject &owner)
        : m_owner(owner)
    {
    }
    CallOuts(const CallOuts &) = delete;
    CallOuts &operator=(const CallOuts &) = delete;

    // Marks one call into observers, for as long as it lives.
    class Scope
    {
    public:
        explicit Scope(CallOuts &calls)
            : m_calls(calls)
        {
            ++m_calls.m_depth;
        }
        ~Scope()
        {
            if (--m_calls.m_depth == 0 && m_calls.m_isOrphaned)
                m_calls.m_owner.deleteLater();
        }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        CallOuts &m_calls;
    };

    bool isOrphaned() const { return m_isOrphaned; }
    // The owner's last observer let go: a call under way frees it as it returns; with
    // none (isCalling), the caller frees it.
    void orphan() { m_isOrphaned = true; }
    bool isCalling() const { return m_depth > 0; }

private:
    QObject &m_owner;
    int m_depth = 0;
    bool m_isOrphaned = false;
};

} // namespace Vorel
