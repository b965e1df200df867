#include "uVA_Engine.h"

TVA_ENG::TVA_ENG() = default;
TVA_ENG::~TVA_ENG() = default;
void TVA_ENG::Create_gwp() {}
void TVA_ENG::Begin_gwp() {}
void TVA_ENG::End_gwp() {}
void TVA_ENG::reset_count(int, int) {}
void TVA_ENG::InsertBarData(int) {}
void TVA_ENG::setPollRequest(std::function<void()>) {}

TVA_ENG& VA_ENG()
{
    static TVA_ENG e;
    return e;
}
