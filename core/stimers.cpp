/*
 * Once per change of the clock's seconds field, testing() raises OnSec1 and steps each enabled
 * timer 1..4 that has a nonzero period, raising OnProg through DoProg when its count passes the
 * period.
 */
#include "stimers.h"

#include "uClock.h"
#include "uKTXL.h"

Tstimer::Tstimer()
{
    fti_prog = {0, 10, 60, 900, 3600};
    enableprog = {false, true, false, false, false};
    starttime = Now();
}

void Tstimer::testing()
{
    const double now = Now();
    if (SecondOf(now) == SecondOf(oldtime))
        return;
    oldtime = now;
    for (int i = 1; i <= 4; ++i)
        ++consec[static_cast<size_t>(i)];
    DoSec1();
    for (int n = 1; n <= 4; ++n) {
        const auto i = static_cast<size_t>(n);
        if (fti_prog[i] != 0 && enableprog[i]) {
            ++liczprog[i];
            // With period 10 the count runs 1..10, and the eleventh second fires the timer and
            // resets the count, so it fires once every 11 detected seconds.
            if (liczprog[i] > fti_prog[i]) {
                liczprog[i] = 0;
                DoProg(n);
            }
            if (n == 1)
                lti_prog1 = liczprog[1];
        }
    }
}

void Tstimer::DoProg(int n)
{
    if (OnProg[static_cast<size_t>(n)])
        OnProg[static_cast<size_t>(n)](this);
}

void Tstimer::DoSec1()
{
    if (OnSec1)
        OnSec1(this);
}
