# Unity builds: every library and test program compiles its files in groups
# of eight, one compiler run per group. A compiler run spends about a second
# loading the precompiled header and instantiating the same templates before it
# reaches a file's own code, so grouping roughly halves a cold build.
option(VELORAMA_UNITY_BUILD "Compile each target's files in groups" ON)
set(VELORAMA_UNITY_GROUP_SIZE 8)
# GCC warns of a class with a file-local base or member as it would in a
# header, whenever the class's file is included: a group includes every file.
if(VELORAMA_UNITY_BUILD)
    add_compile_options(-Wno-subobject-linkage)
endif()

# Files compiled on their own: each defines a file-local name that another
# file of its group defines too, or (the X11 ones) defines macros that break
# the files after it.
set(VELORAMA_UNITY_ALONE
    src/app/coordinator/AppCoordinatorCraft.cpp
    src/app/coordinator/AppCoordinatorMedia.cpp
    src/app/workspace/DirectMIDIViewDrawing.cpp
    src/app/workspace/DirectOSCView.cpp
    src/app/workspace/DirectPerformView.cpp
    src/app/workspace/InspectorNeutralButtonStyle.cpp
    src/app/workspace/PaneWidgets.cpp
    src/composition/editor/CompositionLayerList.cpp
    src/control/MIDIMappingEngine.cpp
    src/control/MIDIService.cpp
    src/craft/persistence/CraftMediaCopy.cpp
    src/craft/persistence/CraftPackageRepository.cpp
    src/model/catalog/ProceduralWorldCatalog.cpp
    src/model/catalog/TextLayerContent.cpp
    src/model/catalog/VisualLayer.cpp
    src/output/FrameInterpolator.cpp
    src/output/ProfessionalOutputControllerRenderer.cpp
    src/platform/gpu/RecordingDevice.cpp
    src/platform/window/SdlScreenProvider.cpp
    src/platform/window/XrandrDisplays.cpp
    src/session/AutomationDirectorUpdate.cpp
    src/session/MusicalHistoryAnalyzer.cpp
    src/session/PerformanceSessionCalibration.cpp
    src/ui/settings/MusicalCalibrationPanel.cpp
    src/visuals/framework/ProceduralMotionState.cpp
    src/visuals/framework/RetainedBotanicalDynamics.cpp
    src/visuals/worlds/high_fidelity/HighFidelityVisualBackend.cpp
    src/visuals/worlds/high_fidelity/HighFidelityVisualBackendFrame.cpp
    src/visuals/worlds/high_fidelity/HighFidelityVisualBackendPasses.cpp
    src/visuals/worlds/journeys/JourneyInstanceLayout.cpp
    src/visuals/worlds/journeys/JourneyLateLayouts.cpp
    src/visuals/worlds/journeys/JourneyMiddleLayouts.cpp
    src/visuals/worlds/spatial/PWStyleCompositions.cpp
    src/visuals/worlds/tree/TreeWorldVisualBackend.cpp
    tests/app/workspace/DirectLookWindowTests.cpp
    tests/audio/AnalyzeToolTests.cpp
    tests/audio/AudioAnalyzerTests.cpp
    tests/audio/AudioLevelTrackerTests.cpp
    tests/audio/BeatLockFamilyTests.cpp
    tests/audio/SpectralAnalysisTests.cpp
    tests/control/OSCReceiverTests.cpp
    tests/craft/model/CraftNormalizerTests.cpp
    tests/craft/persistence/CraftMediaLibraryTests.cpp
    tests/craft/persistence/CraftPackageExportTests.cpp
    tests/craft/persistence/CraftPackageImportTests.cpp
    tests/craft/persistence/CraftPackageRepositoryTests.cpp
    tests/craft/store/CraftStoreTimelineTests.cpp
    tests/model/performance/VisualFrameInputTests.cpp
    tests/output/OutputControllerRendererTests.cpp
    tests/output/WorldChangeTests.cpp
    tests/output/WorldPictureTests.cpp
    tests/platform/window/DisplayIdentityTests.cpp
    tests/radio/RadioCatalogTests.cpp
    tests/radio/RadioHTTPStreamTests.cpp
    tests/radio/RadioOutputDeviceTests.cpp
    tests/radio/RadioPlaybackEngineTests.cpp
    tests/rendering/RenderingOutputLogTests.cpp
    tests/session/AutomationSelectionTests.cpp
    tests/session/AutomationUpdateTests.cpp
    tests/session/CompositionModulationTests.cpp
    tests/session/MusicalHistoryAnalyzerTests.cpp
    tests/visuals/framework/StarterSetTests.cpp
    tests/visuals/framework/VisualMotionHandOverTests.cpp
    tests/visuals/framework/VisualMotionWorldRulesTests.cpp
    tests/visuals/worlds/ProceduralWorldPictureTests.cpp
    tests/visuals/worlds/ProceduralWorldTableTests.cpp
    tests/visuals/worlds/high_fidelity/HighFidelityVisualBackendTests.cpp
    tests/visuals/worlds/journeys/JourneyLaterLayoutsTests.cpp
    tests/visuals/worlds/journeys/JourneyProceduralRowsTests.cpp
    tests/visuals/worlds/spatial/PWStyleCompositionsTests.cpp
    tests/visuals/worlds/spatial/ProceduralWorldFrameTests.cpp
    tests/visuals/worlds/tree/TreeWorldGeneratorTests.cpp
    tools/velorama-pack/ForestTreeAssets.cpp
    tools/velorama-pack/StarterMeshes.cpp
    tools/velorama-pack/StarterTextures.cpp)

# Groups a target's files by their place in its source list. A file compiled
# alone keeps its place, so taking one out of a group never moves another file
# into a group it was not checked with. Files with their own compile options
# are compiled alone too.
function(velorama_unity_groups target)
    if(NOT VELORAMA_UNITY_BUILD)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(index 0)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
            file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
            get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
            if(NOT relative IN_LIST VELORAMA_UNITY_ALONE AND NOT options)
                math(EXPR group "${index} / ${VELORAMA_UNITY_GROUP_SIZE}")
                set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "group${group}")
            endif()
            math(EXPR index "${index} + 1")
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
