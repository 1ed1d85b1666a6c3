"""W3C conformance cases about data values, through is_consistent() with the
"dl" profile. The DL consistency cascade runs the data-value pass as its
"datatype" step: inconsistent cases whose clash is in the data values are
answered False; consistent cases are never answered False."""

import pytest

import _kavrendil
from conftest import SHARED_DATA_DIR

SUITE = SHARED_DATA_DIR / "owl2-conformance"

CONSISTENT = [
    "Consistent-2DdateTime",
    "Consistent-2Dinteger-2Dfiller",
    "Consistent-2Ddataproperty-2Ddisjointness",
    "Datatype-2DDataComplementOf-2D001",
    "Datatype-2Drestrictions-2Ddifferent-2Dtypes",
    "Owlreal-2Dplus-2DoneOf",
    "Plus-2Dand-2Dminus-2D0-2Dintegers",
    "New-2DFeature-2DRational-2D001",
    "New-2DFeature-2DRational-2D003",
]

INCONSISTENT = [
    "Contradicting-2Ddatatype-2Drestrictions",
    "Contradicting-2DdateTime-2Drestrictions",
    "Datacomplement-2Dplus-2Drestrictions",
    "Datatype-2DFloat-2DDiscrete-2D001",
    "Datatype-2Drestriction-2Dmin-2Dmax-2Dinconsistency",
    "Different-2Dtypes-2Dplus-2Dcomplement",
    "Functionality-2Dclash",
    "Inconsistent-2Dbyte-2Dfiller",
    "Inconsistent-2Ddisjoint-2Ddataproperties",
    "Inconsistent-2Dinteger-2Dfiller",
    "Inconsistent-2Dpattern-2Ddisjointness",
    "Inconsistent_datatypes",
    "Minus-2Dinf-2Dnot-2Dowlreal",
    "New-2DFeature-2DBottomDataProperty-2D001",
    "New-2DFeature-2DDisjointDataProperties-2D001",
    "New-2DFeature-2DNegativeDataPropertyAssertion-2D001",
    "New-2DFeature-2DRational-2D002",
    "Plus-2Dminus-2D0-2Dplus-2Ddisjointness",
    "String-2Dinteger-2Dclash",
]


def _premise(case):
    return str(SUITE / case / "premise.ofn")


def _dl_consistency_available():
    if not (SUITE / "manifest.json").exists():
        return False
    try:
        _kavrendil.Reasoner(path=_premise(CONSISTENT[0]), profile="dl", trusted=True).is_consistent()
    except Exception as e:  # noqa: BLE001
        text = str(e)
        if text == "reasoning not yet implemented" or "not available in this build" in text:
            return False
    return True


pytestmark = pytest.mark.skipif(
    not _dl_consistency_available(), reason="DL consistency or the conformance data is not part of this build yet"
)


@pytest.mark.parametrize("case", CONSISTENT)
def test_consistent_data_values_are_never_rejected(case):
    r = _kavrendil.Reasoner(path=_premise(case), profile="dl", trusted=True)
    try:
        verdict = r.is_consistent()
    except _kavrendil.IncompleteReasoningError:
        return  # an honest "cannot decide" is allowed
    assert verdict is True


@pytest.mark.parametrize("case", INCONSISTENT)
def test_data_value_clashes_are_found(case):
    r = _kavrendil.Reasoner(path=_premise(case), profile="dl", trusted=True)
    assert r.is_consistent() is False
