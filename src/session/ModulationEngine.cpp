#include "session/ModulationEngine.h"

namespace velorama {

ModulationOutput ModulationEngine::evaluate(std::span<const ModulationMapping> mappings,
                                            const ModulationEvaluationContext& context)
{
    (void)mappings;
    (void)context;
    return {};
}

void ModulationEngine::reset()
{
    smoothedValues_.clear();
    randomStates_.clear();
}

} // namespace velorama
