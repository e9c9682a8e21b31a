import { PEMILIK } from './api';
import { CoreSegment } from './CoreSegment';

export default function DataManajemen() {
  return <CoreSegment seg={PEMILIK} title="SLIK OJK - Data Manajemen Debitur" />;
}
